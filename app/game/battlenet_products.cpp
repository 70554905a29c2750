#include "game/battlenet_products.h"

#include <cstdint>
#include <optional>

#include "base/path_text.h"

namespace {

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

struct Field {
  std::uint64_t number = 0;
  WireType type = WireType::varint;
  std::string_view bytes;  // a length-delimited field's content
};

// Walks one message's fields; stops (and says so) at the first that does not fit.
class MessageReader {
 public:
  explicit MessageReader(std::string_view message) : m_rest(message) {}

  std::optional<Field> next() {
    if (m_rest.empty() || m_broken) return std::nullopt;
    const auto key = varint();
    if (!key) return broken();
    Field field;
    field.number = *key >> 3;
    switch (*key & 7) {
      case 0:
        if (!varint()) return broken();
        break;
      case 1:
        if (!skip(8)) return broken();
        field.type = WireType::fixed64;
        break;
      case 2: {
        const auto length = varint();
        if (!length || *length > m_rest.size()) return broken();
        field.type = WireType::bytes;
        field.bytes = m_rest.substr(0, static_cast<std::size_t>(*length));
        m_rest.remove_prefix(static_cast<std::size_t>(*length));
        break;
      }
      case 5:
        if (!skip(4)) return broken();
        field.type = WireType::fixed32;
        break;
      default:
        return broken();  // groups and unknown types: nothing this database holds
    }
    return field;
  }

  bool broken_off() const { return m_broken; }

 private:
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && !m_rest.empty(); shift += 7) {
      const auto byte = static_cast<std::uint8_t>(m_rest.front());
      m_rest.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }

  bool skip(std::size_t count) {
    if (count > m_rest.size()) return false;
    m_rest.remove_prefix(count);
    return true;
  }

  std::nullopt_t broken() {
    m_broken = true;
    return std::nullopt;
  }

  std::string_view m_rest;
  bool m_broken = false;
};

// The first length-delimited field `number` of a message that reads whole.
std::optional<std::string_view> bytes_field(std::string_view message, std::uint64_t number) {
  MessageReader reader(message);
  std::optional<std::string_view> found;
  while (const auto field = reader.next()) {
    if (!found && field->number == number && field->type == WireType::bytes) found = field->bytes;
  }
  if (reader.broken_off()) return std::nullopt;
  return found;
}

}  // namespace

std::vector<std::string> battlenet_wow_install_paths(std::string_view database) {
  std::vector<std::string> paths;
  MessageReader reader(database);
  while (const auto field = reader.next()) {
    if (field->number != 1 || field->type != WireType::bytes) continue;
    const auto code = bytes_field(field->bytes, 2);
    const auto settings = bytes_field(field->bytes, 3);
    if (!code || !code->starts_with("wow") || !settings) continue;
    const auto path = bytes_field(*settings, 1);
    if (!path || path->empty() || !is_valid_utf8(*path) ||
        path->find('\0') != std::string_view::npos) {
      continue;
    }
    paths.emplace_back(*path);
  }
  if (reader.broken_off()) return {};
  return paths;
}
