#pragma once

// The add-on's saved files in a game folder: WTF/Account/<account>/SavedVariables/
// DadideviViradorozSync.lua, one per account whose game has written it.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

// The saved files of the game folder's accounts, in the order the accounts folder lists them.
// Anything that cannot be read contributes nothing.
std::vector<std::filesystem::path> saved_files(const std::filesystem::path& game_dir);

// Far beyond what the game writes for the add-on, yet a bound on what one file may take in memory.
inline constexpr std::size_t kSavedFileLimit = 128 * 1024 * 1024;

// A saved file's whole content as UTF-8 text, read in one piece into a buffer of the file's size;
// a file that cannot be read (not a regular file, larger than kSavedFileLimit) or is not valid
// UTF-8 gives the reason instead, in words for the player ("it is not valid text, ...").
std::expected<std::string, std::string> read_saved_file(const std::filesystem::path& file);
