#pragma once

// The core's Shell, carried out through the OS's DesktopPlatform. Every request may come from any
// thread; whatever touches the window is carried to the UI thread.

#include "shell/desktop_platform.h"
#include "state/app_state.h"
#include "state/shell.h"

// The opener's one check, the same on every OS: the text must parse as a URL whose scheme is http
// or https. Gives the address in its serialised form, or the refusal's text.
std::expected<std::string, std::string> checked_web_address(std::string_view text);

class PlatformShell final : public Shell {
 public:
  explicit PlatformShell(DesktopPlatform& platform) : m_platform(platform) {}

  // The window is set once it exists (on the UI thread); until then events are dropped and show
  // does nothing.
  void set_window(MainWindow* window) { m_window = window; }
  // The same for the tray, which shows what `state` holds: until it is set, notifications and
  // status changes leave it alone. Set on the UI thread; the tray is brought up to date at once.
  void set_tray(Tray* tray, const AppState* state);

  void emit(std::string_view event, std::string json_payload) override;
  void show_main_window() override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> enable_autostart() override;
  void exit(int status) override;
  void restart() override;
  void notify(std::string text) override;
  void status_changed() override;

 private:
  // Sets the tray's "Sync now" to whether the program is paired now; on the UI thread.
  void update_tray();

  DesktopPlatform& m_platform;
  // Touched on the UI thread only.
  MainWindow* m_window = nullptr;
  Tray* m_tray = nullptr;
  const AppState* m_state = nullptr;
};
