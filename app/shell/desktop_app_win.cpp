#include "shell/desktop_app_win.h"

#include <windows.h>

#include "base/current_executable.h"
#include "game/addon_installer.h"
#include "game/refresh_game_dirs.h"
#include "shell/autostart.h"
#include "shell/folder_dialog_win.h"
#include "shell/link_scheme.h"
#include "shell/links.h"
#include "shell/startup.h"
#include "shell/tray_actions.h"
#include "shell/ui_thread_win.h"
#include "state/window_commands.h"
#include "sync/background_loop.h"
#include "updates/update_check.h"

namespace {

// The application icon, resource 1 of the executable, at the notification area's size.
HICON application_icon() {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                         IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                         ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

}  // namespace

DesktopApp::DesktopApp(std::unique_ptr<HttpClient> http,
                       std::optional<std::filesystem::path> settings_file)
    : m_http(std::move(http)), m_app{AppState(), m_shell, *m_http,
                                     m_clock,    m_tasks, std::move(settings_file)} {}

DesktopApp::~DesktopApp() {
  m_tasks.stop_all();
  m_shell.set_window(nullptr);
}

void DesktopApp::answer_invoke(const InvokeRequest& call, std::unique_ptr<BridgeReply> reply) {
  const WindowCommand* command = find_window_command(call.command);
  if (!command) {
    reply->reject("not allowed: " + call.command);
    return;
  }
  if (!command->runs_as_task) {
    auto result = command->run(m_app, call.args);
    result ? reply->resolve(*result) : reply->reject(result.error());
    return;
  }
  // The reply is answered, and released, on the UI thread only.
  auto pending = std::make_shared<std::unique_ptr<BridgeReply>>(std::move(reply));
  m_tasks.spawn([this, command, args = call.args, pending](std::stop_token) mutable {
    auto result = command->run(m_app, args);
    run_on_ui([pending = std::move(pending), result = std::move(result)] {
      result ? (*pending)->resolve(*result) : (*pending)->reject(result.error());
    });
  });
}

void DesktopApp::answer_bridge(const Json& message, std::unique_ptr<BridgeReply> reply) {
  auto request = parse_bridge_request(message);
  if (!request) {
    reply->reject(request.error());
    return;
  }
  if (auto* call = std::get_if<InvokeRequest>(&*request)) {
    answer_invoke(*call, std::move(reply));
  } else if (auto* dialog = std::get_if<FolderDialogRequest>(&*request)) {
    // The dialog is modal and runs its own message loop on this thread.
    const auto folder =
        choose_folder(m_window ? m_window->native_window() : nullptr, dialog->title);
    reply->resolve(folder ? Json(*folder) : Json(nullptr));
  } else {
    switch (std::get<AutostartRequest>(*request).operation) {
      case AutostartOperation::is_enabled:
        reply->resolve(autostart_enabled());
        return;
      case AutostartOperation::enable: {
        auto enabled = enable_autostart(current_executable());
        enabled ? reply->resolve(nullptr) : reply->reject(enabled.error());
        return;
      }
      case AutostartOperation::disable: {
        auto disabled = disable_autostart();
        disabled ? reply->resolve(nullptr) : reply->reject(disabled.error());
        return;
      }
    }
  }
}

std::expected<void, std::string> DesktopApp::set_up(const std::vector<std::string>& arguments) {
  std::string error;
  m_window = MainWindow::create(
      [this](const Json& message, std::unique_ptr<BridgeReply> reply) {
        answer_bridge(message, std::move(reply));
      },
      error);
  if (!m_window) return std::unexpected(error);
  m_shell.set_window(m_window.get());

  AppContext& app = m_app;
  const bool just_updated = load_startup_state(app, builtin_addon_version());
  offer_autostart_once(app);
  (void)register_link_scheme(current_executable());
  // Links reach a running copy only through later starts (handle_second_launch), so there is
  // no separate open-url listener to install here.
  handle_startup_links(app, arguments);

  auto tray = Tray::create(
      application_icon(), [&app](std::string_view id) { handle_tray_choice(app, id); },
      [&app] { app.shell.show_main_window(); });
  if (!tray) return std::unexpected(tray.error());
  m_tray = std::move(*tray);

  if (show_window_at_start(arguments, just_updated)) m_window->show();
  refresh_game_dirs(app);
  m_tasks.spawn([&app](std::stop_token stop) { update_loop(app, stop); });
  m_tasks.spawn([&app](std::stop_token stop) { background_loop(app, stop); });
  return {};
}
