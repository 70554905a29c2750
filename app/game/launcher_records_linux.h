#pragma once

// Where Linux game launchers record the Wine prefixes they made, read from each launcher's own
// files. Each reader takes the launcher's folder or file and gives the absolute paths it names,
// as they stand (whether each is a prefix is for the caller to check); a missing, unreadable or
// malformed record gives nothing.

#include <filesystem>
#include <vector>

// Steam's library folders (steamapps/libraryfolders.vdf under the Steam folder, where Steam keeps
// every library it was given: a second drive, a Steam Deck's SD card), the Steam folder itself
// first.
std::vector<std::filesystem::path> steam_library_folders(const std::filesystem::path& steam_root);

// Heroic's prefixes, from its configuration folder (~/.config/heroic): the default prefix and the
// folders in the default folder for prefixes (config.json), and each game's own prefix
// (GamesConfig/*.json).
std::vector<std::filesystem::path> heroic_prefixes(const std::filesystem::path& heroic_config);

// Faugus Launcher's prefixes, one per game in its games.json.
std::vector<std::filesystem::path> faugus_prefixes(const std::filesystem::path& games_json);

// Lutris's prefixes, one per game configuration (its "games" folder: <name>-<time>.yml, each
// holding the game's prefix under "game": "prefix").
std::vector<std::filesystem::path> lutris_prefixes(const std::filesystem::path& games_folder);
