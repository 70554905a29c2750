#pragma once

// Keeps the list of game folders true between full searches, which come only every 30th pass:
// a folder moved away, renamed or on a drive that went is dropped, one that comes back is found
// again, and the count of accounts with saved data follows what the game writes. Costs one
// folder check per game folder ever listed and one listing of each listed folder's accounts.

#include <filesystem>
#include <map>

#include "state/app_context.h"

class GameDirPresence {
 public:
  // Searches again when a listed folder is gone or a folder listed before has come back;
  // otherwise brings the account counts up to date. Sends the status when it changed.
  void follow(AppContext& app);

 private:
  // Every game folder listed since the program started, and whether it was there at last look.
  std::map<std::filesystem::path, bool> m_present;
};
