#pragma once

// Wine shows the game a case-insensitive file system, while Linux folders are case-sensitive: a
// game folder may hold "Interface/Addons" or "wtf/account" where the program would look for
// "Interface/AddOns" or "WTF/Account". These helpers find the folder the game itself uses, so the
// program neither misses it nor creates a second one that the game would never read. On Windows
// the exact name always exists when any form does, so they return the name as asked.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// `folder` / `name` when that exists; otherwise the entry of `folder` whose name differs from
// `name` only in letter case (the first in name order when there are several); otherwise
// `folder` / `name` as asked.
std::filesystem::path child_ignoring_case(const std::filesystem::path& folder,
                                          std::string_view name);

// child_ignoring_case for each name in turn, starting at `folder`.
std::filesystem::path descend_ignoring_case(std::filesystem::path folder,
                                            std::initializer_list<std::string_view> names);
std::filesystem::path descend_ignoring_case(std::filesystem::path folder,
                                            const std::vector<std::string>& names);

// The path's last named component. Trailing separators and "." components are passed over, so
// "/games/wow/" gives "wow"; a path without one (a root, or one ending in "..") gives "".
std::filesystem::path last_component(const std::filesystem::path& path);

// last_component as text, or none when it is not valid text (invalid UTF-8 on Linux, a lone
// surrogate on Windows).
std::optional<std::string> last_component_text(const std::filesystem::path& path);

// The path without trailing separators (a root keeps its own separator).
std::filesystem::path without_trailing_separators(const std::filesystem::path& path);
