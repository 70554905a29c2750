#pragma once

// The program's desktop, written once for every OS: it owns, in the order they are built, the
// shell, clock, task runner, HTTP client, the state with its seams, the main window and the tray;
// it holds the start-up order, the page bridge's routing and the handling of later starts. Each OS
// supplies its pieces through DesktopPlatform and runs the event loop around it.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/http_client.h"
#include "base/task_runner.h"
#include "game/install_roots.h"
#include "shell/bridge_request.h"
#include "shell/desktop_platform.h"
#include "shell/platform_shell.h"
#include "state/app_context.h"

struct DesktopFiles {
  // Where config.json lives; none when the folder cannot be resolved (nothing is then saved).
  std::optional<std::filesystem::path> settings;
  // Where the log is written; none for no log.
  std::optional<std::filesystem::path> log;
};

// The user's own files, as each OS places them.
DesktopFiles user_desktop_files();

class Desktop {
 public:
  // `install_roots` is where game folders are looked for (tests give their own).
  Desktop(DesktopPlatform& platform, std::unique_ptr<HttpClient> http, DesktopFiles files,
          InstallRootsReader install_roots = system_install_roots);
  // Stops every task first: nothing may run on while the window, tray or state go away.
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Start-up, in order, on the UI thread: the window, the saved state, the first-start offer of
  // autostart, the link scheme, the start's own link, the tray, the window shown unless this start
  // is quiet, then the background work. An error stops the start.
  std::expected<void, std::string> start(const std::vector<std::string>& arguments);

  // A later start of the program handed its arguments (program path first) to this copy.
  void handle_later_start(const std::vector<std::string>& arguments);

  // One message from the page, answered through `reply`. On the UI thread.
  void answer_bridge(const Json& message, std::unique_ptr<BridgeReply> reply);

  // Asks every task and loop to stop and waits for them.
  void stop_tasks() { m_tasks.stop_all(); }

  AppContext& app() { return m_app; }
  MainWindow* window() { return m_window.get(); }

 private:
  void answer_invoke(const InvokeRequest& call, std::unique_ptr<BridgeReply> reply);
  void answer_folder_dialog(const FolderDialogRequest& dialog, std::unique_ptr<BridgeReply> reply);
  void answer_autostart(AutostartOperation operation, std::unique_ptr<BridgeReply> reply);

  DesktopPlatform& m_platform;
  std::optional<std::filesystem::path> m_log_file;
  PlatformShell m_shell;
  SystemClock m_clock;
  TaskRunner m_tasks;
  std::unique_ptr<HttpClient> m_http;
  AppContext m_app;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<Tray> m_tray;
};
