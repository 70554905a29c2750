#include "shell/desktop.h"

#include "base/log.h"
#include "base/path_text.h"
#include "base/task_runner.h"
#include "game/addon_installer.h"
#include "game/refresh_game_dirs.h"
#include "shell/link_handlers.h"
#include "state/shipped_settings.h"
#include "shell/startup.h"
#include "shell/tray_menu.h"
#include "shell/window_commands.h"
#include "state/log_location.h"
#include "sync/background_loop.h"
#include "updates/update_check.h"

DesktopFiles user_desktop_files() { return {settings_file_path(), log_file_path()}; }

Desktop::Desktop(DesktopPlatform& platform, std::unique_ptr<HttpClient> http, DesktopFiles files,
                 InstallRootsReader install_roots)
    : m_platform(platform),
      m_log_file(std::move(files.log)),
      m_shell(platform),
      m_http(std::move(http)),
      m_app{AppState(), m_shell, *m_http, m_clock, m_tasks, std::move(files.settings)} {
  m_app.install_roots = std::move(install_roots);
}

Desktop::~Desktop() {
  m_tasks.stop_all();
  m_shell.set_window(nullptr);
  m_shell.set_tray(nullptr, nullptr);
}

std::expected<void, std::string> Desktop::start(const std::vector<std::string>& arguments) {
  // A log that cannot be opened is not a reason to stop: the window still shows every failure.
  if (m_log_file) (void)open_log(*m_log_file);
  log_info("{} {} starting", shipped::kProductName, shipped::kVersion);

  auto window = m_platform.create_window(
      [this](const Json& message, std::unique_ptr<BridgeReply> reply) {
        answer_bridge(message, std::move(reply));
      });
  if (!window) return std::unexpected(window.error());
  m_window = std::move(*window);
  m_shell.set_window(m_window.get());

  AppContext& app = m_app;
  const bool just_updated = load_startup_state(app, builtin_addon_version());
  offer_autostart_once(app);
  if (auto registered = m_platform.register_link_scheme(); !registered) {
    log_warning("The link scheme could not be registered: {}", registered.error());
  }
  // Links reach a running copy only through later starts (handle_later_start), so there is no
  // separate open-url listener to install here.
  handle_startup_links(app, arguments);

  auto tray = m_platform.create_tray([&app](std::string_view id) { handle_tray_choice(app, id); });
  if (!tray) return std::unexpected(tray.error());
  m_tray = std::move(*tray);
  m_shell.set_tray(m_tray.get(), &app.state);

  if (show_window_at_start(arguments, just_updated)) m_window->show();
  // Looking for game folders reads other programs' files (Wine prefixes, game folders), so it runs
  // off the UI thread; the sync loop starts after it, so its first pass already sees the folders.
  const bool looking = m_tasks.spawn([&app](std::stop_token stop) {
    refresh_game_dirs(app);
    background_loop(app, stop);
  });
  if (!looking || !m_tasks.spawn([&app](std::stop_token stop) { update_loop(app, stop); })) {
    return std::unexpected("the background work could not be started");
  }
  return {};
}

void Desktop::handle_later_start(const std::vector<std::string>& arguments) {
  handle_second_launch(m_app, arguments);
}

void Desktop::answer_bridge(const Json& message, std::unique_ptr<BridgeReply> reply) {
  auto request = parse_bridge_request(message);
  if (!request) {
    reply->reject(request.error());
  } else if (auto* call = std::get_if<InvokeRequest>(&*request)) {
    answer_invoke(*call, std::move(reply));
  } else if (auto* dialog = std::get_if<FolderDialogRequest>(&*request)) {
    answer_folder_dialog(*dialog, std::move(reply));
  } else {
    answer_autostart(std::get<AutostartRequest>(*request).operation, std::move(reply));
  }
}

void Desktop::answer_invoke(const InvokeRequest& call, std::unique_ptr<BridgeReply> reply) {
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
  const bool started = m_tasks.spawn([this, command, args = call.args, pending](std::stop_token) {
    auto result = command->run(m_app, args);
    m_platform.run_on_ui([pending, result = std::move(result)] {
      result ? (*pending)->resolve(*result) : (*pending)->reject(result.error());
    });
  });
  if (!started) (*pending)->reject(std::string(kTooBusy));
}

void Desktop::answer_folder_dialog(const FolderDialogRequest& dialog,
                                   std::unique_ptr<BridgeReply> reply) {
  // The dialog opens where the player's game is, when the program knows it.
  const auto start = m_app.state.with_locked([](const AppRecord& record) {
    std::optional<std::filesystem::path> folder;
    if (record.settings.game_root) {
      folder = path_from_text(*record.settings.game_root);
    } else if (!record.status.game_dirs.empty()) {
      folder = record.status.game_dirs.front().path;
    }
    return folder;
  });
  auto shared = std::shared_ptr<BridgeReply>(std::move(reply));
  m_platform.choose_folder(*m_window, dialog.title, start,
                           [shared](std::optional<std::string> folder) {
                             shared->resolve(folder ? Json(*folder) : Json(nullptr));
                           });
}

void Desktop::answer_autostart(AutostartOperation operation, std::unique_ptr<BridgeReply> reply) {
  std::expected<void, std::string> done;
  switch (operation) {
    case AutostartOperation::is_enabled:
      reply->resolve(m_platform.autostart_enabled());
      return;
    case AutostartOperation::enable:
      done = m_platform.enable_autostart();
      break;
    case AutostartOperation::disable:
      done = m_platform.disable_autostart();
      break;
  }
  done ? reply->resolve(nullptr) : reply->reject(done.error());
}
