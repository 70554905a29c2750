#pragma once

// Finding the game folders: client folders holding "Interface", "WTF" or the game's program,
// either the install folder itself or its flavour folders ("_retail_", "_classic_"...).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/install_roots.h"

// A chosen flavour folder stands for its install: ".../World of Warcraft/_retail_" becomes
// ".../World of Warcraft". Any other path is returned as it is.
std::filesystem::path normalise_game_root(const std::filesystem::path& path);

// True when the folder holds an "Interface" or a "WTF" folder, or the game's program (a file
// named Wow*.exe in any letter case: Wow.exe, WowClassic.exe...).
bool is_game_dir(const std::filesystem::path& folder);

// The registry values and drive candidates of every source, in order, kept when they are
// existing folders and not already listed in another letter case (the first form wins).
std::vector<std::filesystem::path> candidate_roots(const std::vector<InstallRootSource>& sources);

// The root itself when it is a game folder; otherwise its flavour folders that are game folders,
// sorted by path.
std::vector<std::filesystem::path> game_dirs_of_root(const std::filesystem::path& root);

// The game folders: those below `game_root` when it is set (no registry, no drives), otherwise
// those below every candidate root; when some contain "tolmarin" in any letter case, only those.
std::vector<std::filesystem::path> find_game_dirs(const std::optional<std::string>& game_root,
                                                  const InstallRootsReader& install_roots);
std::vector<std::filesystem::path> find_game_dirs(const std::optional<std::string>& game_root);
