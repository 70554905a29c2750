#pragma once

// The desktop's pieces on Windows: the Win32 message loop, a WebView2 window, the notification
// area icon, the common folder dialog, HKCU registrations for autostart and the link scheme.

#include "shell/desktop_platform_base.h"

class NotificationAreaTray;
class Win32MainWindow;

class WindowsDesktopPlatform final : public DesktopPlatformBase {
 public:
  // Runs right before the process ends or restarts (lets go of the one-copy claim). Set on the
  // UI thread before any task starts.
  void set_before_exit(std::function<void()> before_exit) {
    m_before_exit = std::move(before_exit);
  }

  void run_on_ui(std::function<void()> work) override;
  std::expected<std::unique_ptr<MainWindow>, std::string> create_window(
      BridgeHandler on_message) override;
  std::expected<std::unique_ptr<Tray>, std::string> create_tray(
      std::function<void(std::string_view id)> on_choice) override;
  void choose_folder(MainWindow& owner, const std::string& title,
                     const std::optional<std::filesystem::path>& start,
                     std::function<void(std::optional<std::string>)> done) override;
  std::expected<void, std::string> open_in_browser(const std::string& address) override;
  void end_process(int status) override;
  void restart() override;

 private:
  // The icon is taken out of the notification area before the process ends: Windows would
  // otherwise leave a dead icon there until the mouse passes over it.
  void leave();

  std::function<void()> m_before_exit;
  // Both owned by the desktop, which outlives every exit.
  NotificationAreaTray* m_tray = nullptr;
  Win32MainWindow* m_window = nullptr;
};
