#pragma once

// The Shell seam on Win32. Every request may come from any thread; whatever touches a window is
// carried to the UI thread.

#include <functional>

#include "shell/main_window_win.h"
#include "state/shell.h"

// Opens a web address (http or https only) in the user's default browser. Anything else is
// refused before the system sees it, so no file or program can be opened this way.
std::expected<void, std::string> open_web_address(std::string_view url);

class DesktopShell final : public Shell {
 public:
  // The window is set once it exists; until then events are dropped and show does nothing.
  void set_window(MainWindow* window) { m_window = window; }
  // Runs right before the process ends or restarts (takes the tray icon away, lets go of the
  // one-copy claim). Set on the UI thread before any task starts.
  void set_before_exit(std::function<void()> before_exit) {
    m_before_exit = std::move(before_exit);
  }

  void emit(std::string_view event, std::string json_payload) override;
  void show_main_window() override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> enable_autostart() override;
  void exit(int status) override;
  void restart() override;

 private:
  MainWindow* m_window = nullptr;  // touched on the UI thread only
  std::function<void()> m_before_exit;
};
