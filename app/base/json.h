#pragma once

// The one JSON type of the program: members keep the order they were written in, so every
// record serialises with its keys in the order its type lists them.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Parses a whole text as one JSON value. Stricter than the library's default: a byte-order mark,
// comments, text after the value and a key given twice in one object are all rejected.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Parses leniently for answers from the network: any failure gives null.
Json parse_json_or_null(std::string_view text);

// Compact form: no spaces, no newlines. Invalid UTF-8 inside strings becomes U+FFFD rather
// than throwing, so a bad byte from outside can never abort a write.
std::string to_compact_json(const Json& value);

// How the compact form writes one byte of valid UTF-8 text inside a string: its escape, or
// nothing when the byte stands as it is. The one rule for the size below and for a body that is
// escaped while it is sent, so that the two can never disagree.
std::string_view compact_json_escape(char byte);

// The size of valid UTF-8 `text` written as a JSON string in the compact form, quotes included,
// known without writing it: escapes can make it six times the text.
std::size_t compact_json_string_size(std::string_view text);

// Two-space indent, ": " between key and value, no newline after the last line.
std::string to_pretty_json(const Json& value);
