#include "sync/game_dir_presence.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "game/refresh_game_dirs.h"
#include "game/saved_files.h"
#include "state/events.h"

namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && !error;
}

std::vector<GameDir> listed_game_dirs(const AppState& state) {
  return state.with_locked([](const AppRecord& record) { return record.status.game_dirs; });
}

}  // namespace

void GameDirPresence::follow(AppContext& app) {
  std::vector<GameDir> listed = listed_game_dirs(app.state);
  const auto is_listed = [&](const std::filesystem::path& path) {
    return std::ranges::any_of(listed, [&](const GameDir& dir) { return dir.path == path; });
  };
  for (const GameDir& dir : listed) m_present.try_emplace(dir.path, true);

  bool search = false;
  for (auto& [path, present] : m_present) {
    const bool now = is_folder(path);
    // Gone while listed, or back after it was gone: a look at one folder cannot tell what else
    // changed with it (the install's other flavours), so the search runs whole.
    if (now != present || (!now && is_listed(path))) search = true;
    present = now;
  }
  if (search) {
    refresh_game_dirs(app);
    for (const GameDir& dir : listed_game_dirs(app.state)) m_present.try_emplace(dir.path, true);
    return;
  }

  std::vector<std::uint64_t> counts;
  for (const GameDir& dir : listed) counts.push_back(saved_files(dir.path).size());
  const bool changed = app.state.with_locked([&](AppRecord& record) {
    bool any = false;
    for (GameDir& dir : record.status.game_dirs) {
      const auto at = std::ranges::find(listed, dir.path, &GameDir::path);
      if (at == listed.end()) continue;
      const std::uint64_t count = counts[static_cast<std::size_t>(at - listed.begin())];
      any = any || dir.accounts != count;
      dir.accounts = count;
    }
    return any;
  });
  if (changed) emit_status(app.state, app.shell);
}
