#pragma once

// Reads string values from the registry files of a Wine prefix: system.reg holds
// HKEY_LOCAL_MACHINE and user.reg HKEY_CURRENT_USER, in the text format Wine writes:
//
//   [Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft] 1700000000
//   "InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"
//   "Other"=str(2):"%ProgramFiles%\\x"        (REG_EXPAND_SZ)
//   "List"=str(7):"a\0b\0"                     (REG_MULTI_SZ)
//   "Raw"=hex(2):43,00,3a,00,00,00             (a string Wine could not write as text)
//
// Escapes are Wine's own: \\ and \" , the C letters, octal \ooo and \x with up to four hex digits
// for one UTF-16 unit. Lines ending in a backslash continue on the next line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A registry file larger than this is not read: a busy prefix's system.reg holds a few MiB.
inline constexpr std::size_t kRegistryFileLimit = 64 * 1024 * 1024;

// The value `value_name` of `key` (relative to the file's root, single backslashes), both
// compared without regard to letter case, as UTF-8 text: REG_SZ and REG_EXPAND_SZ literally (no
// expansion), REG_MULTI_SZ with its strings joined by line feeds, trailing NULs dropped. None when
// the key or value is missing or the value is not a string. When a key appears twice, the later
// value wins, as when Wine loads the file.
std::optional<std::string> wine_registry_string(std::string_view file_text, std::string_view key,
                                                std::string_view value_name);

// The names of the direct subkeys of `key` (compared without regard to letter case), each once in
// the form first met, in file order.
std::vector<std::string> wine_registry_subkeys(std::string_view file_text, std::string_view key);
