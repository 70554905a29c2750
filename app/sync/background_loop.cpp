#include "sync/background_loop.h"

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "game/refresh_game_dirs.h"
#include "site/site_client.h"
#include "sync/saved_file_writes.h"
#include "sync/sync_cycle.h"

namespace {

// Tells the site the pairing is still in use; a 401 means the site revoked it. Every other
// outcome is dropped: a failed hello is simply tried again after the next interval.
void send_hello(AppContext& app, const std::string& token) {
  const std::string origin =
      app.state.with_locked([](const AppRecord& record) { return site_url(record.settings); });
  Json body = Json::object();
  body["action"] = "hello";
  const auto answer = site_request(app.http, body, origin, token, app.site_timeout);
  if (!answer && answer.error().status == 401) {
    unpair_if_token_is(app, token, answer.error().message);
  }
}

// The watcher, kept on the current list of game folders. Watching can fail in many ways (no
// inotify, its watch limit, a network folder); none of them matters beyond a slower sync, so the
// first is logged and the rest are left to the passes.
class GameDirWatch {
 public:
  GameDirWatch(const SavedFileWatcherFactory& make_watcher, SavedFileWrites& writes) {
    auto watcher =
        make_watcher([&writes](const std::filesystem::path&) { writes.saved_file_written(); });
    if (watcher) {
      m_watcher = std::move(*watcher);
    } else {
      report(watcher.error());
    }
  }

  void follow(const AppState& state) {
    if (!m_watcher) return;
    std::vector<std::filesystem::path> game_dirs;
    state.with_locked([&](const AppRecord& record) {
      for (const auto& dir : record.status.game_dirs) game_dirs.push_back(dir.path);
    });
    const auto watched = m_watcher->watch(game_dirs);
    if (!watched) report(watched.error());
  }

 private:
  void report(const std::string& problem) {
    if (m_reported) return;
    m_reported = true;
    log_warning("Saved files are not watched ({}); changes reach the site with the next pass",
                problem);
  }

  std::unique_ptr<SavedFileWatcher> m_watcher;
  bool m_reported = false;
};

}  // namespace

void background_loop(AppContext& app, std::stop_token stop) {
  background_loop(app, make_saved_file_watcher, stop);
}

void background_loop(AppContext& app, const SavedFileWatcherFactory& make_watcher,
                     std::stop_token stop) {
  bool first_pass = true;
  Clock::Monotonic last_hello = app.clock.monotonic_now() - kHelloInterval;
  // Declared before the watch, which reports to it until the watch ends.
  SavedFileWrites writes(app.clock);
  GameDirWatch watch(make_watcher, writes);
  watch.follow(app.state);

  while (!stop.stop_requested()) {
    if (!first_pass) refresh_game_dirs(app);
    first_pass = false;

    writes.clear();
    Clock::Monotonic cycle_started = app.clock.monotonic_now();
    (void)run_sync(app, /*forced=*/false);

    const auto token =
        app.state.with_locked([](const AppRecord& record) { return record.settings.token; });
    const auto since_hello =
        std::chrono::duration_cast<std::chrono::seconds>(app.clock.monotonic_now() - last_hello);
    if (token && since_hello >= kHelloInterval) {
      send_hello(app, *token);
      last_hello = app.clock.monotonic_now();
    }

    const auto pass_due = app.clock.monotonic_now() + kPassInterval;
    for (;;) {
      watch.follow(app.state);
      // A file set back by a failure is retried when its time comes, not at the pass after. Only
      // times after the last cycle began count: that cycle has already had its chance at any
      // earlier one (a file gone since would otherwise wake the loop again and again).
      const auto retry_due = next_upload_retry(app.state, cycle_started);
      const bool retry_first = retry_due && *retry_due < pass_due;
      const LoopWake wake = writes.wait(retry_first ? *retry_due : pass_due, stop);
      if (wake == LoopWake::stopped) return;
      if (wake == LoopWake::time_due && !retry_first) break;
      // The game wrote a saved file, or a set-back file's time came: sync now. This cycle is not
      // a pass: it sends no hello, and the next pass comes when it would have. The look first
      // brings the window's account counts up to what the game wrote.
      refresh_game_dirs(app);
      cycle_started = app.clock.monotonic_now();
      (void)run_sync(app, /*forced=*/false);
    }
  }
}
