#pragma once

// The desktop's pieces on Linux: GTK's main loop, a WebKitGTK window, an AppIndicator tray, the
// portal-aware folder chooser, XDG desktop entries for autostart and the link scheme.

#include <gtk/gtk.h>

#include "shell/desktop_platform_base.h"
#include "shell/main_window_linux.h"

class LinuxDesktopPlatform final : public DesktopPlatformBase {
 public:
  // `window_release_delay`: how long the window stays hidden before its web view goes (tests
  // shorten it).
  explicit LinuxDesktopPlatform(
      GtkApplication* application,
      std::chrono::milliseconds window_release_delay = WebKitMainWindow::kReleaseDelay)
      : m_application(application), m_window_release_delay(window_release_delay) {}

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
  GtkApplication* m_application;
  std::chrono::milliseconds m_window_release_delay;
};
