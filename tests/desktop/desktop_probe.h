#pragma once

// Looks at the running program from outside, as a desktop would: its name on the session bus,
// its tray menu (exported over D-Bus by AppIndicator) and its window on the X display.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

// Waits until the program's tray menu answers on the session bus; returns its items, text → id.
std::optional<std::map<std::string, int>> wait_for_tray_menu(
    std::chrono::milliseconds limit = std::chrono::seconds(30));

// Waits until the tray menu's item `label` is choosable (or greyed out, for false).
bool wait_for_tray_item_enabled(const std::string& label, bool enabled,
                                std::chrono::milliseconds limit = std::chrono::seconds(30));

// Sends a click on one tray menu item, as the tray host does.
bool click_tray_item(int id);

// Whether the window titled "Tolmarin Dezezaviv" is on screen. A window created hidden and never
// shown has no X window at all, which counts as not shown like an unmapped one.
bool main_window_shown();

// How many of WebKit's helper processes (web, network) `parent` has started and still runs.
int webkit_processes_of(pid_t parent);
