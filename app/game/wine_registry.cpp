#include "game/wine_registry.h"

#include <algorithm>
#include <cstdint>

#include "base/path_text.h"
#include "base/unicode_text.h"

namespace {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr std::uint32_t kRegBinary = 3;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Reads an escaped string from `at` up to the unescaped `end` character, the way Wine reads its
// own files (bytes outside ASCII are taken as Latin-1, as Wine does). Returns the index after
// `end`, or none when the line ends first.
std::optional<std::size_t> unescape(std::string_view line, std::size_t at, char end,
                                    std::u16string& out) {
  while (at < line.size()) {
    char c = line[at];
    if (c == end) return at + 1;
    if (c == '\\' && at + 1 < line.size()) {
      c = line[++at];
      switch (c) {
        case 'a':
          out += u'\a';
          ++at;
          continue;
        case 'b':
          out += u'\b';
          ++at;
          continue;
        case 'e':
          out += u'\x1b';
          ++at;
          continue;
        case 'f':
          out += u'\f';
          ++at;
          continue;
        case 'n':
          out += u'\n';
          ++at;
          continue;
        case 'r':
          out += u'\r';
          ++at;
          continue;
        case 't':
          out += u'\t';
          ++at;
          continue;
        case 'v':
          out += u'\v';
          ++at;
          continue;
        case 'x': {
          ++at;
          if (at >= line.size() || hex_digit(line[at]) < 0) {
            out += u'x';
            continue;
          }
          std::uint32_t unit = 0;
          for (int digits = 0; digits < 4 && at < line.size() && hex_digit(line[at]) >= 0;
               ++digits) {
            unit = unit * 16 + static_cast<std::uint32_t>(hex_digit(line[at++]));
          }
          out += static_cast<char16_t>(unit);
          continue;
        }
        default:
          if (is_octal(c)) {
            std::uint32_t unit = 0;
            for (int digits = 0; digits < 3 && at < line.size() && is_octal(line[at]); ++digits) {
              unit = unit * 8 + static_cast<std::uint32_t>(line[at++] - '0');
            }
            out += static_cast<char16_t>(unit);
            continue;
          }
          // Any other escaped character stands for itself ("\\", "\"", "\]").
          break;
      }
    }
    out += static_cast<char16_t>(static_cast<unsigned char>(line[at]));
    ++at;
  }
  return std::nullopt;
}

// The next logical line: a physical line without its line end, joined with the following ones
// while it ends in a backslash (Wine folds long hex values that way).
std::string next_line(std::string_view& text) {
  std::string line;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view physical = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (physical.ends_with('\r')) physical.remove_suffix(1);
    if (!line.empty()) {
      while (!physical.empty() && (physical.front() == ' ' || physical.front() == '\t')) {
        physical.remove_prefix(1);
      }
    }
    line.append(physical);
    if (!line.ends_with('\\')) break;
    line.pop_back();
  }
  return line;
}

std::size_t skip_blanks(std::string_view line, std::size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at;
}

// "(<hex>)" at `at`: the type number and the index after ")".
std::optional<std::pair<std::uint32_t, std::size_t>> type_in_parentheses(std::string_view line,
                                                                         std::size_t at) {
  if (at >= line.size() || line[at] != '(') return std::nullopt;
  std::uint32_t type = 0;
  std::size_t digits = 0;
  for (++at; at < line.size() && hex_digit(line[at]) >= 0 && digits < 8; ++at, ++digits) {
    type = type * 16 + static_cast<std::uint32_t>(hex_digit(line[at]));
  }
  if (digits == 0 || at >= line.size() || line[at] != ')') return std::nullopt;
  return std::pair{type, at + 1};
}

// Comma-separated hex bytes, read as little-endian UTF-16 units (an odd last byte is dropped).
std::optional<std::u16string> hex_units(std::string_view data) {
  std::u16string units;
  int pending = -1;
  std::size_t at = 0;
  while (at < data.size()) {
    at = skip_blanks(data, at);
    if (at >= data.size()) break;
    if (at + 1 >= data.size() || hex_digit(data[at]) < 0 || hex_digit(data[at + 1]) < 0) {
      return std::nullopt;
    }
    const int byte = hex_digit(data[at]) * 16 + hex_digit(data[at + 1]);
    at = skip_blanks(data, at + 2);
    if (at < data.size()) {
      if (data[at] != ',') return std::nullopt;
      ++at;
    }
    if (pending < 0) {
      pending = byte;
    } else {
      units += static_cast<char16_t>(pending | (byte << 8));
      pending = -1;
    }
  }
  return units;
}

struct StringValue {
  std::uint32_t type = 0;
  std::u16string units;
};

// The data after "=": a string value with its type, or none for every other kind.
std::optional<StringValue> string_value(std::string_view data) {
  StringValue value;
  std::size_t at = 0;
  if (data.starts_with('"')) {
    value.type = kRegSz;
    at = 1;
  } else if (data.starts_with("str")) {
    const auto type = type_in_parentheses(data, 3);
    if (!type || type->second + 1 >= data.size() || data[type->second] != ':' ||
        data[type->second + 1] != '"') {
      return std::nullopt;
    }
    value.type = type->first;
    at = type->second + 2;
  } else if (data.starts_with("hex")) {
    std::size_t colon = 3;
    value.type = kRegBinary;
    if (const auto type = type_in_parentheses(data, 3)) {
      value.type = type->first;
      colon = type->second;
    }
    if (colon >= data.size() || data[colon] != ':') return std::nullopt;
    auto units = hex_units(data.substr(colon + 1));
    if (!units) return std::nullopt;
    value.units = std::move(*units);
  } else {
    return std::nullopt;
  }
  if (value.type != kRegSz && value.type != kRegExpandSz && value.type != kRegMultiSz) {
    return std::nullopt;
  }
  if (at != 0) {
    const auto end = unescape(data, at, '"', value.units);
    if (!end) return std::nullopt;
  }
  return value;
}

std::string value_text(StringValue value) {
  while (!value.units.empty() && value.units.back() == u'\0') value.units.pop_back();
  if (value.type == kRegMultiSz) {
    for (char16_t& unit : value.units) {
      if (unit == u'\0') unit = u'\n';
    }
  }
  return utf16_to_utf8(value.units);
}

}  // namespace

std::optional<std::string> wine_registry_string(std::string_view file_text, std::string_view key,
                                                std::string_view value_name) {
  const std::string wanted_key = lower_case_text(key);
  const std::string wanted_value = lower_case_text(value_name);
  std::optional<std::string> found;
  bool in_key = false;
  while (!file_text.empty()) {
    const std::string line = next_line(file_text);
    if (line.starts_with('[')) {
      std::u16string name;
      in_key = unescape(line, 1, ']', name) && lower_case_text(utf16_to_utf8(name)) == wanted_key;
      continue;
    }
    if (!in_key) continue;

    std::u16string name;
    std::size_t at = 0;
    if (line.starts_with('@')) {
      at = 1;
    } else if (line.starts_with('"')) {
      const auto end = unescape(line, 1, '"', name);
      if (!end) continue;
      at = *end;
    } else {
      continue;  // comments ("#time=", ";;") and blank lines
    }
    at = skip_blanks(line, at);
    if (at >= line.size() || line[at] != '=') continue;
    if (lower_case_text(utf16_to_utf8(name)) != wanted_value) continue;
    auto value = string_value(std::string_view(line).substr(skip_blanks(line, at + 1)));
    // A later line for the same value replaces an earlier one, string or not.
    found = value ? std::optional(value_text(std::move(*value))) : std::nullopt;
  }
  return found;
}

std::vector<std::string> wine_registry_subkeys(std::string_view file_text, std::string_view key) {
  const std::string parent = lower_case_text(key) + "\\";
  std::vector<std::string> names;
  std::vector<std::string> seen;  // lower case
  while (!file_text.empty()) {
    const std::string line = next_line(file_text);
    if (!line.starts_with('[')) continue;
    std::u16string escaped;
    if (!unescape(line, 1, ']', escaped)) continue;
    const std::string name = utf16_to_utf8(escaped);
    if (!lower_case_text(name).starts_with(parent)) continue;
    const std::string rest = name.substr(parent.size());
    const std::string child = rest.substr(0, rest.find('\\'));
    if (child.empty()) continue;
    const std::string lower = lower_case_text(child);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(lower);
    names.push_back(child);
  }
  return names;
}
