#pragma once

// The running desktop program on Windows: its state and seams, the window with its bridge, the
// tray, and setup. One copy per user and the message loop are in run_desktop_win.cpp.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/http_client.h"
#include "base/task_runner.h"
#include "shell/bridge_request.h"
#include "shell/desktop_shell_win.h"
#include "shell/main_window_win.h"
#include "shell/tray_win.h"
#include "state/app_context.h"

class DesktopApp {
 public:
  explicit DesktopApp(std::unique_ptr<HttpClient> http = make_http_client(),
                      std::optional<std::filesystem::path> settings_file = settings_file_path());
  ~DesktopApp();

  // Creates the window and runs setup, in order, on the UI thread. An error stops the start.
  std::expected<void, std::string> set_up(const std::vector<std::string>& arguments);

  // One message from the page, answered through `reply`.
  void answer_bridge(const Json& message, std::unique_ptr<BridgeReply> reply);

  AppContext& app() { return m_app; }
  DesktopShell& shell() { return m_shell; }
  // Takes the tray icon out of the notification area (right before the process ends).
  void remove_tray() {
    if (m_tray) m_tray->remove();
  }
  // Asks every task and loop to stop and waits for them.
  void stop_tasks() { m_tasks.stop_all(); }

 private:
  void answer_invoke(const InvokeRequest& call, std::unique_ptr<BridgeReply> reply);

  DesktopShell m_shell;
  SystemClock m_clock;
  TaskRunner m_tasks;
  std::unique_ptr<HttpClient> m_http;
  AppContext m_app;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<Tray> m_tray;
};
