#pragma once

#include <filesystem>
#include <optional>

// Where the program's log lives for this user: Linux $XDG_STATE_HOME (or ~/.local/state), Windows
// the local application-data folder, each under the application identifier. None when the folder
// cannot be resolved.
std::optional<std::filesystem::path> log_file_path();
