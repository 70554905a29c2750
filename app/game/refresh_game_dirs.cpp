#include "game/refresh_game_dirs.h"

#include <algorithm>

#include "base/log.h"
#include "base/path_text.h"
#include "game/addon_installer.h"
#include "game/folder_case.h"
#include "game/game_dirs.h"
#include "game/saved_files.h"
#include "state/events.h"

void refresh_game_dirs(AppContext& app) {
  refresh_game_dirs(app, app.install_roots ? InstallRootsReader(app.install_roots)
                                           : InstallRootsReader(system_install_roots));
}

namespace {

// The reason the add-on could not be installed in `path` at the previous look.
std::optional<std::string> earlier_problem(const std::vector<GameDir>& dirs,
                                           const std::filesystem::path& path) {
  const auto at = std::ranges::find(dirs, path, &GameDir::path);
  return at == dirs.end() ? std::nullopt : at->addon_problem;
}

}  // namespace

void refresh_game_dirs(AppContext& app, const InstallRootsReader& install_roots) {
  const Settings settings = settings_snapshot(app.state);
  const std::vector<GameDir> before =
      app.state.with_locked([](const AppRecord& record) { return record.status.game_dirs; });

  std::vector<GameDir> dirs;
  // A problem is told once, when it appears or changes, not at every look while it lasts.
  std::optional<std::string> new_problem;
  for (const auto& path : find_game_dirs(settings.game_root, install_roots)) {
    auto message = install_addon(path);
    if (message && message != earlier_problem(before, path)) {
      log_warning("add-on not installed: {}", log_safe(*message));
      if (!new_problem) new_problem = message;
    }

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
  bool same_folders = true;
  const bool changed = app.state.with_locked([&](AppRecord& record) {
    same_folders = std::ranges::equal(record.status.game_dirs, dirs, {}, &GameDir::path,
                                      &GameDir::path);
    const bool same = record.status.game_dirs == dirs && record.status.game_root == settings.game_root;
    record.status.game_dirs = std::move(dirs);
    record.status.game_root = settings.game_root;
    if (new_problem) record.status.last_error = installer_report(*new_problem);
    return !same || new_problem;
  });
  // Said when the list changes, not at every look: the log keeps its history for longer.
  if (!same_folders) log_info("game folders found: {}", log_safe(found, 4000));
  if (changed) emit_status(app.state, app.shell);
}
