// The background loop with the platform's real watcher on real folders, and with a fake one, in
// time that moves only when the test moves it.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/path_text.h"
#include "support/fake_saved_file_watcher.h"
#include "support/game_writes.h"
#include "support/manual_clock.h"
#include "support/sync_fixture.h"
#include "sync/background_loop.h"
#include "sync/saved_file_writes.h"
#include "sync/sync_cycle.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WatchingLoop : public SyncFixture {
 protected:
  WatchingLoop() {
    // Each upload is stamped with the loop's time, which shows which cycle sent it.
    site.set_handler([this](const RecordedRequest& request) {
      if (site_down) return FakeReply{503, R"({"error":"Down for maintenance"})"};
      if (body_of(request).value("action", "") == "upload") {
        std::scoped_lock lock(m_times_mutex);
        m_upload_times.push_back(time.monotonic_now());
      }
      return FakeReply{200, R"({"characters":1})"};
    });
  }

  ~WatchingLoop() override {
    loop = {};
    close_log();
  }

  // Starts the loop and lets its first pass end.
  void start(const SavedFileWatcherFactory& make_watcher = make_saved_file_watcher) {
    loop = std::jthread(
        [this, make_watcher](std::stop_token stop) { background_loop(timed, make_watcher, stop); });
    ASSERT_TRUE(time.wait_for_sleep_until(pass_due));
  }

  // Moves time to the next pass and lets it end.
  void next_pass() {
    time.advance(std::chrono::duration_cast<std::chrono::milliseconds>(pass_due - now()));
    pass_due += kPassInterval;
    ASSERT_TRUE(time.wait_for_sleep_until(pass_due));
  }

  // Once the loop has seen the writes, moves time to when they settle and lets the extra cycle
  // end; the loop then sleeps until the pass it was waiting for.
  void settle(Clock::Monotonic last_write) {
    ASSERT_TRUE(time.wait_for_sleep_until(last_write + kSettleAfterLastWrite));
    time.advance(kSettleAfterLastWrite);
    ASSERT_TRUE(time.wait_for_sleep_until(pass_due));
  }

  Clock::Monotonic now() const { return time.monotonic_now(); }

  std::vector<Clock::Monotonic> upload_times() const {
    std::scoped_lock lock(m_times_mutex);
    return m_upload_times;
  }

  std::vector<std::string> uploaded_texts() const {
    std::vector<std::string> texts;
    for (const auto& upload : requests_with_action("upload")) {
      texts.push_back(body_of(upload)["lua"].get<std::string>());
    }
    return texts;
  }

  ManualClock time;
  AppContext timed{app.state, shell, *http, time, tasks, app.settings_file, app.site_timeout,
                   no_install_roots};
  Clock::Monotonic pass_due = time.monotonic_now() + kPassInterval;
  std::atomic<bool> site_down = false;
  std::jthread loop;

 private:
  // Written on the fake site's threads.
  mutable std::mutex m_times_mutex;
  std::vector<Clock::Monotonic> m_upload_times;
};

TEST_F(WatchingLoop, GameWriteIsUploadedOnceWhenItSettlesNotAtThePass) {
  pair_with_token("tok");
  const auto file = add_saved_file(add_game_dir("_retail_"), "ACCOUNT", "at start");
  start();
  ASSERT_EQ(uploaded_texts(), (std::vector<std::string>{"at start"}));

  time.advance(2s);
  const auto written = now();
  write_like_the_game(file, "after logout");
  settle(written);

  EXPECT_EQ(uploaded_texts(), (std::vector<std::string>{"at start", "after logout"}));
  EXPECT_EQ(upload_times().back(), written + 1s);
  // The extra cycle is no pass: no second hello, and the pass keeps its time and finds nothing.
  next_pass();
  EXPECT_EQ(uploaded_texts().size(), 2u);
  EXPECT_EQ(requests_with_action("hello").size(), 1u);
}

TEST_F(WatchingLoop, BurstOfWritesToThreeAccountsGivesOneCycle) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  std::vector<fs::path> files;
  for (const char* account : {"ONE", "TWO", "THREE"}) {
    files.push_back(add_saved_file(game, account, std::string(account) + " at start"));
  }
  start();
  ASSERT_EQ(upload_times().size(), 3u);

  const auto first = now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i != 0) time.advance(400ms);
    const auto written = now();
    write_like_the_game(files[i], "written " + std::to_string(i));
    // Each write moves the wake-up to a second after it.
    ASSERT_TRUE(time.wait_for_sleep_until(written + kSettleAfterLastWrite)) << i;
  }
  settle(now());

  const auto times = upload_times();
  ASSERT_EQ(times.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(times[i], first + 1800ms) << i;
}

TEST_F(WatchingLoop, AccountFolderCreatedAfterStartIsWatched) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "FIRST", "first");
  start();

  // The account arrives whole, in one rename, so the watcher reports it exactly once: made
  // folder by folder, a late report of its file could start a second wait the test cannot see.
  time.advance(1s);
  auto written = now();
  const fs::path saved_variables = fs::path("SECOND") / "SavedVariables";
  fs::create_directories(dir / "elsewhere" / saved_variables);
  write_test_file(dir / "elsewhere" / saved_variables / "DadideviViradorozSync.lua",
                  "second account");
  fs::rename(dir / "elsewhere" / "SECOND", game / "WTF" / "Account" / "SECOND");
  settle(written);
  EXPECT_EQ(uploaded_texts(), (std::vector<std::string>{"first", "second account"}));
  EXPECT_EQ(upload_times().back(), written + 1s);

  // Watched from then on: the game's next write to it is noticed at once.
  time.advance(2s);
  written = now();
  write_like_the_game(game / "WTF" / "Account" / saved_variables / "DadideviViradorozSync.lua",
                      "second account again");
  settle(written);
  EXPECT_EQ(uploaded_texts().back(), "second account again");
  EXPECT_EQ(upload_times().back(), written + 1s);
}

// An upload that fails is tried again when its delay is over, whether or not a pass falls then:
// waiting for the pass after would keep the player waiting up to a whole pass longer.
TEST_F(WatchingLoop, ASetBackFileIsRetriedWhenItsDelayEndsNotAtALaterPass) {
  pair_with_token("tok");
  const auto file = add_saved_file(add_game_dir("_retail_"), "ACCOUNT", "at start");
  FakeSavedFileWatcher watcher;
  start(watcher.factory());

  time.advance(2s);
  const auto written = now();
  write_like_the_game(file, "after logout");
  touch_later(file);  // Wine's file times may not tell two writes a moment apart
  watcher.report(file);
  site_down = true;
  // The cycle a second after the write fails, and the file waits 10 s from then: past the pass.
  ASSERT_TRUE(time.wait_for_sleep_until(written + kSettleAfterLastWrite));
  time.advance(kSettleAfterLastWrite);
  const auto retry_at = written + kSettleAfterLastWrite + upload_retry_delay(1);
  ASSERT_TRUE(time.wait_for_sleep_until(pass_due));
  site_down = false;
  time.advance(std::chrono::duration_cast<std::chrono::milliseconds>(pass_due - now()));
  pass_due += kPassInterval;
  ASSERT_TRUE(time.wait_for_sleep_until(retry_at)) << "the pass should leave the file waiting";
  // The failed try is the only one since the first upload: the pass did not try again.
  EXPECT_EQ(uploaded_texts(), (std::vector<std::string>{"at start", "after logout"}));

  time.advance(std::chrono::duration_cast<std::chrono::milliseconds>(retry_at - now()));
  ASSERT_TRUE(time.wait_for_sleep_until(pass_due));
  EXPECT_EQ(uploaded_texts().back(), "after logout");
  ASSERT_EQ(upload_times().size(), 2u);
  EXPECT_EQ(upload_times().back(), retry_at);
  next_pass();  // sent: the passes leave it alone
  EXPECT_EQ(upload_times().size(), 2u);
}

// A game folder disappears, is dropped from the list or not, and comes back: once the passes
// have seen it again, the game's writes are noticed at once as before.
TEST_F(WatchingLoop, GameFolderRemovedAndAddedAgainIsWatchedAgain) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  // Where a search finds it again, as the loop searches when a listed folder goes or comes back.
  app.state.with_locked(
      [&](AppRecord& record) { record.settings.game_root = path_text(game.parent_path()); });
  const auto list = status_snapshot(app.state).game_dirs;
  add_saved_file(game, "ACCOUNT", "v0");
  start();

  int version = 0;
  for (const bool dropped_from_list : {true, false}) {
    SCOPED_TRACE(dropped_from_list);
    fs::remove_all(game);
    if (dropped_from_list) {
      app.state.with_locked([](AppRecord& record) { record.status.game_dirs.clear(); });
    }
    next_pass();
    const auto file = add_saved_file(game, "ACCOUNT", "v" + std::to_string(++version));
    app.state.with_locked([&](AppRecord& record) { record.status.game_dirs = list; });
    next_pass();  // uploads the folder's new file and watches the folder again
    ASSERT_EQ(uploaded_texts().back(), "v" + std::to_string(version));

    time.advance(3s);
    const auto written = now();
    write_like_the_game(file, "v" + std::to_string(++version));
    settle(written);
    EXPECT_EQ(uploaded_texts().back(), "v" + std::to_string(version));
    EXPECT_EQ(upload_times().back(), written + 1s);
  }
}

// Without a watcher, or with one that cannot watch, the passes still upload every change, and
// the log says so once.
TEST_F(WatchingLoop, WhenWatchingFailsThePassStillUploadsAndTheLogSaysSoOnce) {
  for (const bool on_watch : {false, true}) {
    SCOPED_TRACE(on_watch);
    TempDir log_dir;
    ASSERT_TRUE(open_log(log_dir / "program.log"));
    pair_with_token("tok");
    const auto game = add_game_dir(on_watch ? "_classic_" : "_retail_");
    const auto file = add_saved_file(game, "ACCOUNT", "at start");
    FakeSavedFileWatcher watcher;
    watcher.fail("no watches left", on_watch);
    pass_due = now() + kPassInterval;
    start(watcher.factory());

    time.advance(1s);
    write_like_the_game(file, "later");
    touch_later(file);  // Wine's file times may not tell two writes a moment apart
    next_pass();
    next_pass();
    ASSERT_FALSE(upload_times().empty());
    EXPECT_EQ(upload_times().back(), pass_due - kPassInterval * 2);  // the first pass after
    EXPECT_EQ(uploaded_texts().back(), "later");

    loop = {};
    close_log();
    const std::string log = read_test_file(log_dir / "program.log");
    const std::string said = "Saved files are not watched (no watches left)";
    const auto line = log.find(said);
    EXPECT_NE(line, std::string::npos) << log;
    EXPECT_EQ(log.find(said, line + 1), std::string::npos) << log;
  }
}

// A burst that goes on is synced 3 s after its first write; extra cycles leave the passes and
// their hellos exactly as they were.
TEST_F(WatchingLoop, ExtraCyclesLeaveThePassesAsTheyWere) {
  constexpr std::uint32_t kPasses = 30;
  pair_with_token("tok");
  const auto file = add_saved_file(add_game_dir("_ptr_"), "ACCOUNT", "at start");
  FakeSavedFileWatcher watcher;
  start(watcher.factory());

  for (std::uint32_t pass = 1; pass <= kPasses; ++pass) {
    // Writes every 800 ms: the fourth would move the wake-up past the cap.
    const auto first = now();
    touch_later(file, static_cast<int>(pass));
    for (int write = 0; write < 4; ++write) {
      if (write != 0) time.advance(800ms);
      watcher.report(file);
      const auto wake = std::min(now() + kSettleAfterLastWrite, first + kSettleAfterFirstWrite);
      ASSERT_TRUE(time.wait_for_sleep_until(wake)) << pass << " " << write;
    }
    time.advance(std::chrono::duration_cast<std::chrono::milliseconds>(first + 3s - now()));
    ASSERT_TRUE(time.wait_for_sleep_until(pass_due)) << pass;
    ASSERT_EQ(upload_times().back(), first + 3s) << pass;
    next_pass();
  }

  EXPECT_EQ(requests_with_action("hello").size(), 2u);  // passes 0 and 30, 300 s apart
  EXPECT_EQ(upload_times().size(), 1u + kPasses);
}

}  // namespace
