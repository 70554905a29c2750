#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/tray.h"

// Puts the program's icon and the tray menu in the desktop's tray (AppIndicator). A choice is
// reported by id on the UI thread. Fails with "app icon" when the icon cannot be put in place.
std::expected<std::unique_ptr<Tray>, std::string> create_app_indicator_tray(
    std::function<void(std::string_view id)> on_choice);
