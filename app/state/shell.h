#pragma once

// What the core asks of the desktop. Linux and Windows each implement it; tests use a fake.

#include <expected>
#include <string>
#include <string_view>

class Shell {
 public:
  virtual ~Shell() = default;

  // Broadcasts an event with a JSON payload to every window. Failures are dropped.
  virtual void emit(std::string_view event, std::string json_payload) = 0;

  virtual void show_main_window() = 0;

  // Opens a web address in the user's browser.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Switches start-with-the-OS on for this user, launching with --minimized.
  virtual std::expected<void, std::string> enable_autostart() = 0;

  // Ends the process with `status`, from any thread.
  virtual void exit(int status) = 0;

  // Starts the program again (after an update has replaced it) and ends this process.
  virtual void restart() = 0;

  // Tells the player how something they asked for from the tray went, as a desktop notification:
  // the window may well be closed. Failures are logged and dropped.
  virtual void notify(std::string text) = 0;

  // The status changed and went to the window: what the desktop shows outside the window (the
  // tray's "Sync now", choosable only while paired) follows the status as it is when it is drawn,
  // so that changes made on several threads end with the latest.
  virtual void status_changed() = 0;
};
