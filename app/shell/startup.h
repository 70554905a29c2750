#pragma once

// The portable steps of start-up, in the order setup runs them.

#include <string>
#include <string_view>
#include <vector>

#include "state/app_context.h"

// Loads the settings file, clears a left-over `updating` flag (saving at once), stores the
// settings and fills the status. Returns whether this start follows an update.
bool load_startup_state(AppContext& app, std::string_view addon_version);

// On the first start only, switches start-with-the-OS on (a failure is ignored) and records that
// it was offered, so a later start never switches it on again.
void offer_autostart_once(AppContext& app);

// The window is shown at start unless this start follows an update or one argument (the program
// path included) is exactly "--minimized".
bool show_window_at_start(const std::vector<std::string>& arguments, bool just_updated);
