#pragma once

// The running desktop program on Linux: its state and seams, the window with its bridge, and
// setup. The GApplication around it (one copy per user) is in run_desktop_linux.cpp.

#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/http_client.h"
#include "base/task_runner.h"
#include "shell/desktop_shell_linux.h"
#include "shell/main_window_linux.h"
#include "shell/bridge_request.h"
#include "state/app_context.h"

class DesktopApp {
 public:
  explicit DesktopApp(std::unique_ptr<HttpClient> http = make_http_client(),
                      std::optional<std::filesystem::path> settings_file = settings_file_path());
  ~DesktopApp();

  // Creates the window and runs setup, in order. An error stops the start.
  std::expected<void, std::string> set_up(GtkApplication* application,
                                          const std::vector<std::string>& arguments);

  // One message from the page, answered through `reply`.
  void answer_bridge(const Json& message, std::unique_ptr<BridgeReply> reply);

  AppContext& app() { return m_app; }
  MainWindow* window() { return m_window.get(); }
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
};
