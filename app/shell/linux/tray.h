#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/tray.h"

// Puts the program's icon and the tray menu in the desktop's tray (AppIndicator). A choice is
// reported by id on the UI thread. An icon that cannot be written leaves the tray without it (the
// log says why); the tray itself fails only when the desktop cannot make it.
std::expected<std::unique_ptr<Tray>, std::string> create_app_indicator_tray(
    std::function<void(std::string_view id)> on_choice);
