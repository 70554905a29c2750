#pragma once

// The install folders a Windows registry records for the game, read the same way from the real
// registry (Windows) and from a Wine prefix's registry files (Linux): the game's own
// "InstallPath" values, then the "InstallLocation" of each uninstall entry the Battle.net app made
// for it (its display name begins "World of Warcraft": "World of Warcraft", "World of Warcraft
// Public Test"...).

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/install_roots.h"

// The uninstall entries' parent keys, 64- and 32-bit views and the user's own.
inline constexpr std::array<RegistryLocation, 3> kUninstallLocations = {{
    {RegistryHive::local_machine, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"},
    {RegistryHive::local_machine,
     R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall)"},
    {RegistryHive::current_user, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall)"},
}};

// One registry, as the search reads it.
struct RegistryReader {
  // The string value of a key (see read_registry_string and wine_registry_string).
  std::function<std::optional<std::string>(RegistryHive, std::string_view key,
                                           std::string_view value_name)>
      string;
  // The names of a key's direct subkeys.
  std::function<std::vector<std::string>(RegistryHive, std::string_view key)> subkeys;
};

// Uninstall entries beyond this many under one key are not looked at.
inline constexpr std::size_t kMostUninstallEntries = 4096;

// The recorded install folders, as Windows path texts, in the order above.
std::vector<std::string> recorded_install_paths(const RegistryReader& registry);
