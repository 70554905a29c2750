#pragma once

// The tray's menu, the same on every OS: its items in order, and what choosing each one does.

#include <string_view>

#include "state/app_context.h"

struct TrayItem {
  std::string_view id;
  std::string_view text;
};

inline constexpr TrayItem kTrayItems[] = {
    {"open", "Open Tolmarin Dezezaviv"},
    {"sync", "Sync now"},
    {"update", "Check for updates"},
    {"quit", "Quit"},
};

// The id a click on the icon itself stands for, where the tray passes such clicks on.
inline constexpr std::string_view kTrayClickId = "open";

// What a choice does: "open" shows the window, "sync" and "update" start a forced sync and an
// update check in the background (their results reach the window through the status, and the
// player through a notification), "quit" ends the program with 0. Any other id is ignored.
void handle_tray_choice(AppContext& app, std::string_view id);
