#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

// Puts the program's icon and its four-item menu in the desktop's tray (AppIndicator). The menu
// reports the chosen item's id ("open", "sync", "update", "quit") on the UI thread. The icon stays
// until the process ends. Fails with "app icon" when the icon cannot be put in place.
std::expected<void, std::string> create_tray(std::function<void(std::string_view id)> on_choice);
