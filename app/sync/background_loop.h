#pragma once

// The one long-running task that keeps the site up to date: an unforced sync cycle every pass,
// a hello at most every five minutes while paired, a fresh look for game folders every 30th pass
// and, before each cycle, a look at whether a game folder went or came back.
// Between passes it watches the saved files: a saved file the game writes is synced as soon as
// the burst of writes settles, by an extra cycle that leaves the schedule of passes as it was.

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "state/app_context.h"
#include "sync/saved_file_watcher.h"

inline constexpr std::chrono::seconds kPassInterval{10};
inline constexpr std::chrono::seconds kHelloInterval{300};
inline constexpr std::uint32_t kRefreshPeriod = 30;

// Runs passes until `stop` is requested (the program's quit); all waiting is on app.clock. The
// first pass skips the folder refresh, since start-up has just done one. Watches the saved files
// with the platform's watcher.
void background_loop(AppContext& app, std::stop_token stop);

// The same with the watcher made by `make_watcher`, for tests.
void background_loop(AppContext& app, const SavedFileWatcherFactory& make_watcher,
                     std::stop_token stop);
