#pragma once

// freedesktop.org desktop entries, which Linux desktops read for autostart and link handlers.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One argument of an Exec line, always quoted: inside double quotes '"', '`', '$' and '\' are
// escaped with a backslash, and '%' is doubled so no field code can hide in a folder name.
std::string quote_exec_argument(std::string_view argument);

struct DesktopEntry {
  std::string name;
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // written after the executable, each quoted as needed
  std::string comment;
  std::string icon;
  std::string mime_type;  // empty: no MimeType line
  bool no_display = false;
};

std::string render_desktop_entry(const DesktopEntry& entry);
