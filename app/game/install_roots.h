#pragma once

// The install-roots seam: where the platform says the game may be installed. Windows reads its
// own registry, Battle.net's record of its installs and its fixed drives; Linux reads the same
// inside every Wine prefix it finds. Discovery (game_dirs.h) turns these into candidate roots by one portable rule,
// so both platforms filter, de-duplicate and prefer the same way.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RegistryHive { local_machine, current_user };

struct RegistryLocation {
  RegistryHive hive;
  std::string_view key;
};

// The keys whose "InstallPath" value is read, in this order. The first names the 32-bit view's
// path itself; no view flag is used.
inline constexpr std::array<RegistryLocation, 3> kInstallPathLocations = {{
    {RegistryHive::local_machine,
     R"(SOFTWARE\WOW6432Node\Blizzard Entertainment\World of Warcraft)"},
    {RegistryHive::local_machine, R"(SOFTWARE\Blizzard Entertainment\World of Warcraft)"},
    {RegistryHive::current_user, R"(SOFTWARE\Blizzard Entertainment\World of Warcraft)"},
}};
inline constexpr std::string_view kInstallPathValue = "InstallPath";

// Drive candidates: these folders below the root of every fixed drive, drive by drive.
inline constexpr std::array<std::string_view, 5> kDriveFolders = {
    R"(Program Files (x86)\World of Warcraft)",
    R"(Program Files\World of Warcraft)",
    R"(Games\World of Warcraft)",
    R"(World of Warcraft)",
    R"(Blizzard\World of Warcraft)",
};

// What one Windows system (the real one, or one Wine prefix) offers.
struct InstallRootSource {
  // The install folders the system records, as Windows path texts: the "InstallPath" values
  // found at kInstallPathLocations, in that order, as the registry holds them (REG_MULTI_SZ
  // joined by line feeds, trailing NULs dropped; missing ones left out), then those of
  // Battle.net's product database (battlenet_products.h).
  std::vector<std::string> install_paths;
  // Where a Windows path text lies on this computer; none when it cannot lie anywhere (Wine: no
  // such drive in the prefix). Windows: the text itself.
  std::function<std::optional<std::filesystem::path>(std::string_view)> local_path;
  // The drive candidates, as paths on this computer: kDriveFolders on each fixed drive (in a Wine
  // prefix, each drive it has), by drive letter.
  std::vector<std::filesystem::path> drive_candidates;
};

// Read afresh at every discovery pass.
using InstallRootsReader = std::function<std::vector<InstallRootSource>()>;

// The platform's sources, read now.
std::vector<InstallRootSource> system_install_roots();
