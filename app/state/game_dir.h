#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// One game folder found on this computer.
struct GameDir {
  std::filesystem::path path;
  std::string name;                  // the flavour folder's name ("_retail_"), empty for a root
  std::optional<std::string> addon;  // the installed add-on's version, none when it is missing
  std::uint64_t accounts = 0;        // saved files of the add-on found under WTF/Account
  // Why the add-on could not be installed there at the last look; none once it could.
  std::optional<std::string> addon_problem;

  bool operator==(const GameDir&) const = default;
};
