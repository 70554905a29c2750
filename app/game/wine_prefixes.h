#pragma once

// The Linux side of the install-roots seam: the user's Wine prefixes and what each one's registry
// and drives say about the game. Everything is taken from the arguments, so tests build fixture
// homes and prefixes; only wine_environment_of_process reads the process environment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/install_roots.h"

struct WineEnvironment {
  std::filesystem::path home;                       // the user's home folder; empty when unknown
  std::optional<std::filesystem::path> wineprefix;  // $WINEPREFIX when set and not empty
  std::filesystem::path data_home;                  // $XDG_DATA_HOME, or ~/.local/share
  std::filesystem::path config_home;                // $XDG_CONFIG_HOME, or ~/.config
};

struct WinePrefix {
  std::filesystem::path path;
  std::string found_by;  // where it was found, for the log: "Steam library /run/media/SD"

  bool operator==(const WinePrefix&) const = default;
};

WineEnvironment wine_environment_of_process();

// The user's Wine prefixes, each once (compared by their real location), in this order:
// $WINEPREFIX; ~/.wine; Lutris prefixes ~/Games/*, then those its game configurations name;
// Bottles bottles; Steam's Proton prefixes
// steamapps/compatdata/*/pfx in every Steam library (the usual Steam folders, native, Flatpak and
// Snap, and the libraries each one's libraryfolders.vdf names); Heroic's prefixes (its settings
// and each game's); Faugus Launcher's (its games.json, and ~/Faugus/*); PlayOnLinux's
// ~/.PlayOnLinux/wineprefix/*; CrossOver's bottles ~/.cxoffice/*. Launchers are read where their
// Debian and their Flatpak installs keep their files; a prefix a launcher names is taken, and so
// is its "pfx" folder (Proton's layout). Within a folder of prefixes, by name. A folder counts as
// a prefix when it holds "dosdevices" or "system.reg".
std::vector<WinePrefix> find_wine_prefixes(const WineEnvironment& environment);

// Where a Windows path ("C:\Program Files (x86)\World of Warcraft") lies: through the prefix's
// drive link dosdevices/<letter>: to the drive's real folder, then each component in the letter
// case the folder really uses. None for a drive the prefix lacks or a path without a drive.
std::optional<std::filesystem::path> windows_path_in_prefix(const std::filesystem::path& prefix,
                                                            std::string_view windows_path);

// The prefix as an install-root source: its registry's InstallPath values (system.reg for the
// machine keys, user.reg for the user key) and its drive candidates.
InstallRootSource wine_install_roots(const std::filesystem::path& prefix);
