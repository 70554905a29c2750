/*
 * Edits the text of a mimeapps.list in one pass, line by line, remembering whether it is inside
 * the defaults section and whether the entry has been written.
 */
#include "shell/scheme_registration.h"

#include <sstream>

namespace {

constexpr std::string_view kDefaultsSection = "[Default Applications]";

// Only comparisons use the trimmed text; the line itself is copied with its spaces.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_id) {
  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id) + ";";
  std::string out;
  bool in_defaults = false;
  bool written = false;
  std::istringstream lines{std::string(mimeapps)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view content = trimmed(line);
    if (content.starts_with('[')) {
      // Leaving the defaults section without having met the key: add it at its end.
      if (in_defaults && !written) {
        out += entry + "\n";
        written = true;
      }
      in_defaults = content == kDefaultsSection;
    } else if (in_defaults && content.starts_with(std::string(mime_type) + "=")) {
      // The first line for the type is replaced in place and later ones are dropped, so one entry
      // remains.
      if (!written) out += entry + "\n";
      written = true;
      continue;
    }
    // A last line without a newline gains one here.
    out += line + "\n";
  }
  if (!written) {
    if (!in_defaults) {
      // One blank line sets the new section apart from the text before it.
      if (!out.empty() && !out.ends_with("\n\n")) out += "\n";
      out += std::string(kDefaultsSection) + "\n";
    }
    out += entry + "\n";
  }
  return out;
}
