#pragma once

// Looks at the running program from outside, as a desktop would: its name on the session bus,
// its tray menu (exported over D-Bus by AppIndicator) and its window on the X display.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Checks `done` every 50 ms until it holds or `limit` passes; whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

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

// Whether a window titled `title` is on screen.
bool window_shown(const std::string& title);

// Whether the X window `id` still exists, shown or not.
bool x_window_exists(unsigned long id);

// Sends the shown window titled `title` (the main window, unless told otherwise) the close request
// a window manager sends when its close button is clicked.
bool close_window(const std::string& title = "Tolmarin Dezezaviv");

// WebKit's helper processes (web, network) running anywhere below `ancestor`.
std::vector<pid_t> webkit_processes_under(pid_t ancestor);

// The window hosts `program` has started and not yet reaped, zombies included.
std::vector<pid_t> window_hosts_of(pid_t program);

// Whether the process has ended and been reaped by its parent: no zombie is left.
bool process_gone(pid_t pid);

// Whether the process is there and has not ended (a zombie has).
bool process_running(pid_t pid);

// Whether the process has a file whose path contains `name` mapped, such as a library.
bool maps_library(pid_t pid, std::string_view name);
