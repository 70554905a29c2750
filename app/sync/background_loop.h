#pragma once

// The one long-running task that keeps the site up to date: at every pass a fresh look for game
// folders (an install made or moved in while the program runs is listed within a pass, and an
// add-on removed from one is put back), an unforced sync cycle, and a hello at most every five
// minutes while paired. Between passes it watches the saved files: a saved file the game writes
// is synced as soon as the burst of writes settles, by an extra cycle that leaves the schedule of
// passes as it was.

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "state/app_context.h"
#include "sync/saved_file_watcher.h"

inline constexpr std::chrono::seconds kPassInterval{10};
inline constexpr std::chrono::seconds kHelloInterval{300};

// Runs passes until `stop` is requested (the program's quit); all waiting is on app.clock. The
// first pass skips the look for game folders, since start-up has just made one. Watches the saved
// files with the platform's watcher.
void background_loop(AppContext& app, std::stop_token stop);

// The same with the watcher made by `make_watcher`, for tests.
void background_loop(AppContext& app, const SavedFileWatcherFactory& make_watcher,
                     std::stop_token stop);
