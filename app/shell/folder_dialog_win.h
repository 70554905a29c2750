#pragma once

#include <optional>
#include <string>

// Asks the user for one folder with the system's folder picker, owned by `owner` (an HWND, or
// null). Runs on the UI thread and returns when the dialog closes: the folder's path as text, or
// none when it was cancelled or could not be shown.
std::optional<std::string> choose_folder(void* owner, const std::string& title);
