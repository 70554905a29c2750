#pragma once

// The desktop's pieces on Linux: GTK's main loop, the window in a process of its own (a window
// host that loads WebKitGTK), an AppIndicator tray, the portal-aware folder chooser over the
// window, XDG desktop entries for autostart and the link scheme.

#include <chrono>
#include <filesystem>

#include "base/current_executable.h"
#include "shell/desktop_platform_base.h"
#include "shell/linux/window/window_process.h"

class LinuxDesktopPlatform : public DesktopPlatformBase {
 public:
  // `window_release_delay`: how long the window stays hidden before its host ends;
  // `window_host`: the program file started as the host (tests name the built program);
  // `window_answer_deadline`: how long a host may take to show the window it was asked to.
  explicit LinuxDesktopPlatform(
      std::chrono::milliseconds window_release_delay = WindowProcess::kReleaseDelay,
      std::filesystem::path window_host = current_executable(),
      std::chrono::milliseconds window_answer_deadline = WindowProcess::kAnswerDeadline)
      : m_window_release_delay(window_release_delay),
        m_window_host(std::move(window_host)),
        m_window_answer_deadline(window_answer_deadline) {}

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
  std::chrono::milliseconds m_window_release_delay;
  std::filesystem::path m_window_host;
  std::chrono::milliseconds m_window_answer_deadline;
};
