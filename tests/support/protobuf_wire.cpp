#include "support/protobuf_wire.h"

std::string protobuf_varint(std::uint64_t value) {
  std::string bytes;
  do {
    const auto low = static_cast<std::uint8_t>(value & 0x7f);
    value >>= 7;
    bytes += static_cast<char>(value ? low | 0x80 : low);
  } while (value);
  return bytes;
}

std::string protobuf_bytes_field(std::uint64_t number, const std::string& content) {
  return protobuf_varint(number << 3 | 2) + protobuf_varint(content.size()) + content;
}

std::string protobuf_number_field(std::uint64_t number, std::uint64_t value) {
  return protobuf_varint(number << 3) + protobuf_varint(value);
}
