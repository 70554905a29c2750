/*
 * Refreshes the game folders, then returns the outcome of a forced sync.
 */
#include "sync/sync_now.h"

#include "game/refresh_game_dirs.h"

std::expected<SyncOutcome, std::string> sync_now(AppContext& app) {
  refresh_game_dirs(app);
  return run_sync(app, /*forced=*/true);
}
