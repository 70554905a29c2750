/*
 * Finds entries by name without regard to letter case, and picks the last named part out of a
 * path. A lookup tries the exact name first and lists the folder only when that fails, comparing
 * lower-cased names; both descend_ignoring_case overloads share one template that repeats this for
 * each component. The last-component functions trim trailing separators before they walk the path.
 * A folder that can't be listed counts as one without a match.
 */
#include "game/folder_case.h"

#include <cstdint>
#include <system_error>

#include "base/path_text.h"
#include "base/unicode_text.h"

namespace {

// Looks at the entry itself and doesn't follow links, so a link whose target is gone still counts
// as existing and keeps its name.
bool exists_as_entry(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
             std::filesystem::file_type::not_found &&
         !error;
}

// True when the name is valid text on this platform: UTF-8 on Linux, UTF-16 without lone
// surrogates on Windows. One overload per platform's native string.
[[maybe_unused]] bool is_valid_name(const std::string& name) { return is_valid_utf8(name); }

[[maybe_unused]] bool is_valid_name(const std::wstring& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(name[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= name.size()) return false;
      const auto next = static_cast<std::uint32_t>(name[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      // Steps over the low half just checked; otherwise the next round would take it for a lone
      // surrogate and refuse a valid pair such as D83D DE00.
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// On Linux a backslash is an ordinary character in a name, so it counts only where it is the
// platform's preferred separator.
bool is_separator(std::filesystem::path::value_type unit) {
  return unit == '/' || (std::filesystem::path::preferred_separator != '/' &&
                         unit == std::filesystem::path::preferred_separator);
}

}  // namespace

std::filesystem::path child_ignoring_case(const std::filesystem::path& folder,
                                          std::string_view name) {
  const std::filesystem::path asked = folder / path_from_text(name);
  if (exists_as_entry(asked)) return asked;

  const std::string wanted = lower_case_text(name);
  std::optional<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path entry_name = it->path().filename();
    if (lower_case_text(path_text(entry_name)) != wanted) continue;
    // Folders are listed in no fixed order, so the smallest name is kept to make the answer
    // repeatable: for "aCCount", "ACCOUNT" wins over "Account" because 'C' sorts before 'c'.
    if (!found || entry_name.native() < found->native()) found = entry_name;
  }
  return found ? folder / *found : asked;
}

namespace {

template <typename Names>
std::filesystem::path descend(std::filesystem::path folder, const Names& names) {
  bool exists = true;
  for (const auto& name : names) {
    // Once a component is missing in every letter case, nothing below it can exist: the rest
    // is appended as asked without listing folders.
    if (exists) {
      folder = child_ignoring_case(folder, name);
      exists = exists_as_entry(folder);
    } else {
      folder /= path_from_text(name);
    }
  }
  return folder;
}

}  // namespace

std::filesystem::path descend_ignoring_case(std::filesystem::path folder,
                                            std::initializer_list<std::string_view> names) {
  return descend(std::move(folder), names);
}

std::filesystem::path descend_ignoring_case(std::filesystem::path folder,
                                            const std::vector<std::string>& names) {
  return descend(std::move(folder), names);
}

std::filesystem::path last_component(const std::filesystem::path& path) {
  std::filesystem::path last;
  // The root is left out, so "/" has no component to offer. A ".." is recorded like a name and
  // turned into an empty result only when it comes last: "/games/.." gives "", but "/games/../wow"
  // gives "wow".
  for (const auto& component : without_trailing_separators(path).relative_path()) {
    if (component.empty() || component == ".") continue;
    last = component;
  }
  return last == ".." ? std::filesystem::path() : last;
}

std::optional<std::string> last_component_text(const std::filesystem::path& path) {
  const std::filesystem::path last = last_component(path);
  if (!is_valid_name(last.native())) return std::nullopt;
  return path_text(last);
}

std::filesystem::path without_trailing_separators(const std::filesystem::path& path) {
  auto native = path.native();
  // The root's length is the lower limit for trimming: "/games/wow/" loses its last separator,
  // while "/" keeps its only one.
  const std::size_t keep = path.root_path().native().size();
  while (native.size() > keep && is_separator(native.back())) native.pop_back();
  return std::filesystem::path(std::move(native));
}
