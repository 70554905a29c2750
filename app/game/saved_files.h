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

// A saved file of `game_dir` (one saved_files listed), its whole content as UTF-8 text, read in
// one piece into a buffer of the file's size. A file that cannot be read (not a regular file,
// larger than kSavedFileLimit), is not valid UTF-8, or really lies outside the game folder's
// WTF/Account folder (a link, or a linked account or SavedVariables folder, leading elsewhere:
// such a file is never opened) gives the reason instead, in words for the player ("it is not
// valid text, ...").
std::expected<std::string, std::string> read_saved_file(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& file);
