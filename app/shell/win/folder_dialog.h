#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Asks the user for one folder with the system's folder picker, owned by `owner` (an HWND, or
// null), starting in `start` when it is given. Runs on the UI thread and returns when the dialog
// closes: the folder's path as text, or none when it was cancelled or could not be shown.
std::optional<std::string> choose_folder(void* owner, const std::string& title,
                                         const std::optional<std::filesystem::path>& start);
