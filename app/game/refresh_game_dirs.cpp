#include "game/refresh_game_dirs.h"

#include <algorithm>

#include "base/log.h"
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
    if (message && !first_message) first_message = message;

    GameDir dir;
    dir.path = path;
    dir.name = path_text(last_component(path));
    dir.addon = installed_addon_version(path);
    dir.accounts = saved_files(path).size();
    // The reason stays beside its install, where a later good upload cannot take it away.
    dir.addon_problem = std::move(message);
    dirs.push_back(std::move(dir));
  }

  std::string found = dirs.empty() ? "none" : "";
  for (const GameDir& dir : dirs) found += (found.empty() ? "" : ", ") + path_text(dir.path);
  const bool changed = app.state.with_locked([&](AppRecord& record) {
    const bool same_folders = std::ranges::equal(
        record.status.game_dirs, dirs, {}, &GameDir::path, &GameDir::path);
    record.status.game_dirs = std::move(dirs);
    record.status.game_root = settings.game_root;
    if (first_message) record.status.last_error = installer_report(*first_message);
    return !same_folders;
  });
  // Said when the list changes, not at every look: the log keeps its history for longer.
  if (changed) log_info("game folders found: {}", log_safe(found, 4000));
  if (first_message) log_warning("add-on not installed: {}", log_safe(*first_message));
  emit_status(app.state, app.shell);
}
