/*
 * Writes bytes as "%XX" where a chosen set asks for it, and reads such escapes back. The sets are
 * predicates that mostly build on one another, and one switch picks among them for the encoder.
 * Encoding and decoding go byte by byte and keep no state.
 */
#include "base/percent_encoding.h"

#include <optional>

namespace {

// The upper bound also takes in DEL (0x7F) and every byte of a non-ASCII character.
bool in_c0_control_set(unsigned char byte) { return byte < 0x20 || byte > 0x7E; }

bool in_query_set(unsigned char byte) {
  return in_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '#' || byte == '<' ||
         byte == '>';
}

bool in_path_set(unsigned char byte) {
  return in_query_set(byte) || byte == '?' || byte == '^' || byte == '`' || byte == '{' ||
         byte == '}';
}

bool in_userinfo_set(unsigned char byte) {
  return in_path_set(byte) || byte == '/' || byte == ':' || byte == ';' || byte == '=' ||
         byte == '@' || (byte >= '[' && byte <= '^') || byte == '|';
}

// "$" to "&" includes "%", which the smaller sets leave alone. Only this set and the form set
// therefore survive a round trip: with the path set "%41" is written as it is and decodes to "A".
bool in_component_set(unsigned char byte) {
  return in_userinfo_set(byte) || (byte >= '$' && byte <= '&') || byte == '+' || byte == ',';
}

// An empty result keeps "not a digit" apart from the digit 0.
std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return unsigned(c - '0');
  if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
  switch (set) {
    case PercentEncodeSet::c0_control:
      return in_c0_control_set(byte);
    // Spelled out rather than built on the query set, as it has the backtick but not "#".
    case PercentEncodeSet::fragment:
      return in_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '<' || byte == '>' ||
             byte == '`';
    case PercentEncodeSet::query:
      return in_query_set(byte);
    case PercentEncodeSet::special_query:
      return in_query_set(byte) || byte == '\'';
    case PercentEncodeSet::path:
      return in_path_set(byte);
    case PercentEncodeSet::userinfo:
      return in_userinfo_set(byte);
    case PercentEncodeSet::component:
      return in_component_set(byte);
    case PercentEncodeSet::form_urlencoded:
      return in_component_set(byte) || byte == '!' || (byte >= '\'' && byte <= ')') || byte == '~';
  }
  // Reached only by a value outside the enum, for which everything is encoded.
  return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, PercentEncodeSet set,
                            bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the set, which would otherwise turn the space into "%20". percent_decode does
    // not undo this: it leaves "+" as it is.
    if (space_as_plus && byte == ' ') {
      out += '+';
    } else if (in_percent_encode_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_encode(std::string_view bytes, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(bytes.size());
  append_percent_encoded(out, bytes, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at the end is copied unchanged.
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      const auto high = hex_value(bytes[i + 1]);
      const auto low = hex_value(bytes[i + 2]);
      if (high && low) {
        out += static_cast<char>((*high << 4) | *low);
        // Steps over the digits, and the decoded byte is not looked at again: "%2541" becomes
        // "%41", not "A".
        i += 2;
        continue;
      }
    }
    // After a "%" that starts no escape, reading resumes at the very next byte, so "%%41" gives
    // "%A".
    out += bytes[i];
  }
  return out;
}
