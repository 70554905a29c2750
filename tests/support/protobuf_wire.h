#pragma once

// Protocol Buffers wire format, written by hand for fixtures (Battle.net's product database).

#include <cstdint>
#include <string>

std::string protobuf_varint(std::uint64_t value);
// A length-delimited field: a string or an embedded message.
std::string protobuf_bytes_field(std::uint64_t number, const std::string& content);
std::string protobuf_number_field(std::uint64_t number, std::uint64_t value);
