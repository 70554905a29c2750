#pragma once

// What the portable desktop asks of each OS. Linux (GTK, WebKitGTK, AppIndicator) and Windows
// (Win32, WebView2) each implement it; tests use a fake (tests/support/fake_desktop_platform.h).
// Every member is called on the UI thread unless it says otherwise.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/main_window.h"
#include "shell/tray.h"

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;

  // Runs `work` on the UI thread: at once when called there, otherwise queued to its event loop.
  // Callable from any thread.
  virtual void run_on_ui(std::function<void()> work) = 0;

  // The main window, hidden. Its page reaches the program through `on_message`.
  virtual std::expected<std::unique_ptr<MainWindow>, std::string> create_window(
      BridgeHandler on_message) = 0;

  // The tray icon with the menu of tray_menu.h; a choice (or a click on the icon, as
  // kTrayClickId) is reported by id on the UI thread.
  virtual std::expected<std::unique_ptr<Tray>, std::string> create_tray(
      std::function<void(std::string_view id)> on_choice) = 0;

  // Asks the user for one folder, starting in `start` when it is given. `done` runs later on the
  // UI thread with the folder's path as text, or none when the dialog was cancelled.
  virtual void choose_folder(MainWindow& owner, const std::string& title,
                             const std::optional<std::filesystem::path>& start,
                             std::function<void(std::optional<std::string>)> done) = 0;

  // Makes this program the user's handler of the link scheme.
  virtual std::expected<void, std::string> register_link_scheme() = 0;

  // Start with the user's session, in the tray (--minimized).
  virtual std::expected<void, std::string> enable_autostart() = 0;
  virtual std::expected<void, std::string> disable_autostart() = 0;
  virtual bool autostart_enabled() = 0;

  // Opens an address that has already been checked to be a web address. Callable from any thread.
  virtual std::expected<void, std::string> open_in_browser(const std::string& address) = 0;

  // Ends the process at once with `status`. Callable from any thread.
  virtual void end_process(int status) = 0;

  // Starts the program again (--minimized) as the one running copy and ends this process.
  // Callable from any thread.
  virtual void restart() = 0;
};
