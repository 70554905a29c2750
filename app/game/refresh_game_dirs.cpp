#include "game/refresh_game_dirs.h"

#include "base/path_text.h"
#include "game/addon_installer.h"
#include "game/folder_case.h"
#include "game/game_dirs.h"
#include "game/saved_files.h"
#include "state/events.h"

void refresh_game_dirs(AppContext& app) { refresh_game_dirs(app, system_install_roots); }

void refresh_game_dirs(AppContext& app, const InstallRootsReader& install_roots) {
  const Settings settings = settings_snapshot(app.state);

  std::vector<GameDir> dirs;
  std::optional<std::string> first_message;
  for (const auto& path : find_game_dirs(settings.game_root, install_roots)) {
    auto message = install_addon(path);
    if (message && !first_message) first_message = std::move(message);

    GameDir dir;
    dir.path = path;
    dir.name = path_text(last_component(path));
    dir.addon = installed_addon_version(path);
    dir.accounts = saved_files(path).size();
    dirs.push_back(std::move(dir));
  }

  app.state.with_locked([&](AppRecord& record) {
    record.status.game_dirs = std::move(dirs);
    if (first_message) record.status.last_error = installer_report(*first_message);
  });
  emit_status(app.state, app.shell);
}
