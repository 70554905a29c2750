#pragma once

// Reads Valve's KeyValues text, the format of Steam's own records such as
// steamapps/libraryfolders.vdf:
//
//   "libraryfolders"
//   {
//       "0"  { "path" "/home/me/.local/share/Steam"  "apps" { "730" "123" } }
//       "1"  { "path" "/run/media/deck/SD" }
//   }
//
// Keys and values are quoted strings (escapes \\ \" \n \t) or bare words; a key is followed by
// its value or by a braced section of further keys; "//" starts a comment to the end of the line,
// and a bracketed condition such as [$WIN32] after an entry is skipped. No library in Debian
// reads this format for C++, and what Steam writes is this small: it is read here by hand.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KeyValue {
  std::string key;
  std::string value;              // empty for a section
  std::vector<KeyValue> entries;  // a section's entries, in file order
  bool section = false;

  // The first entry whose key matches `key` without regard to ASCII letter case.
  const KeyValue* find(std::string_view key) const;
};

// Sections deeper than this are refused: nothing Steam writes comes near it.
inline constexpr int kKeyValuesMostDepth = 32;

// The top-level entries of the text, or why it is not KeyValues text.
std::expected<std::vector<KeyValue>, std::string> parse_key_values(std::string_view text);
