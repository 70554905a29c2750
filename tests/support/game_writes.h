#pragma once

#include <filesystem>
#include <string_view>

// Writes a saved file the way the game does at logout or /reload: the old file copied to .bak,
// the new text written to a file beside it, and that file renamed over the saved file.
void write_like_the_game(const std::filesystem::path& file, std::string_view text);
