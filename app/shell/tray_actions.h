#pragma once

#include <string_view>

#include "state/app_context.h"

// What a tray menu choice does: "open" shows the window, "sync" and "update" start a forced sync
// and an update check in the background (their results reach the window through the status),
// "quit" ends the program with 0. Any other id is ignored.
void handle_tray_choice(AppContext& app, std::string_view id);
