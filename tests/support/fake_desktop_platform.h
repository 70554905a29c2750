#pragma once

// The desktop's OS pieces, recorded: each call leaves a step ("create_window", "create_tray",
// "show", ...) in order. Work for the UI thread runs at once on the calling thread, one piece at a
// time as on a real UI thread. Safe to call from several threads.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop_platform.h"

class FakeDesktopPlatform final : public DesktopPlatform {
 public:
  struct FolderRequest {
    std::string title;
    std::optional<std::filesystem::path> start;
  };

  void run_on_ui(std::function<void()> work) override;
  std::expected<std::unique_ptr<MainWindow>, std::string> create_window(
      BridgeHandler on_message) override;
  std::expected<std::unique_ptr<Tray>, std::string> create_tray(
      std::function<void(std::string_view id)> on_choice) override;
  void choose_folder(MainWindow& owner, const std::string& title,
                     const std::optional<std::filesystem::path>& start,
                     std::function<void(std::optional<std::string>)> done) override;
  std::expected<void, std::string> register_link_scheme() override;
  std::expected<void, std::string> enable_autostart() override;
  std::expected<void, std::string> disable_autostart() override;
  bool autostart_enabled() override;
  std::expected<void, std::string> open_in_browser(const std::string& address) override;
  void end_process(int status) override;
  void restart() override;

  // What happened, in order: the steps above, "show" for each time the window was shown,
  // "event <name> <payload>" for each delivered event, "open <address>", "exit <status>".
  std::vector<std::string> steps() const;
  bool window_visible() const;

  // The next create_tray / open_in_browser / autostart change fails with this text.
  void fail_tray(std::string message);
  void fail_browser(std::string message);
  void fail_autostart(std::string message);

  // The folder dialogs asked for, and answering the oldest one still open.
  std::vector<FolderRequest> folder_requests() const;
  void answer_folder_dialog(std::optional<std::string> folder);

  // Calls the tray's choice handler as a click on a menu item would.
  void choose_in_tray(std::string_view id);

  // Whether the tray's item `id` was last made choosable; none when it was never set.
  std::optional<bool> tray_item_enabled(std::string_view id) const;
  // The tray's notifications, as "title: text".
  std::vector<std::string> notifications() const;

 private:
  class Window;
  class FakeTray;
  void record(std::string step);

  std::recursive_mutex m_ui;  // held while UI work runs, which may ask for more
  mutable std::mutex m_mutex;
  std::vector<std::string> m_steps;
  bool m_visible = false;
  bool m_autostart = false;
  std::string m_tray_failure;
  std::string m_browser_failure;
  std::string m_autostart_failure;
  std::vector<FolderRequest> m_folder_requests;
  std::vector<std::function<void(std::optional<std::string>)>> m_open_dialogs;
  std::function<void(std::string_view id)> m_on_tray_choice;
  std::map<std::string, bool> m_tray_items_enabled;
  std::vector<std::string> m_notifications;
};
