#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/path_text.h"
#include "game/refresh_game_dirs.h"
#include "game/saved_files.h"
#include "sync/pairing.h"
#include "state/settings.h"
#include "support/sync_fixture.h"
#include "sync/background_loop.h"
#include "sync/sync_cycle.h"

namespace {

namespace fs = std::filesystem;

using SyncConcurrency = SyncFixture;

// A forced cycle (tray or window), the loop's cycles (with their hellos and refreshes) and
// pairings run at once. Under ThreadSanitizer this shows they share nothing but the locked
// record; in every build, no upload is torn and no record is lost.
TEST_F(SyncConcurrency, ForcedCycleLoopAndPairingAtOnce) {
  const fs::path root = dir / "World of Warcraft";
  std::set<std::string> texts;
  for (const char* flavour : {"_retail_", "_classic_", "_ptr_"}) {
    for (int account = 0; account < 4; ++account) {
      const std::string text = std::string(flavour) + " account " + std::to_string(account) +
                               std::string(2000 + account, '.');
      add_saved_file(root / flavour, "ACCOUNT" + std::to_string(account), text);
      texts.insert(text);
    }
  }
  app.state.with_locked([&](AppRecord& record) { record.settings.game_root = path_text(root); });
  refresh_game_dirs(app);
  ASSERT_EQ(status_snapshot(app.state).game_dirs.size(), 3u);
  pair_with_token("first");

  std::atomic<int> claims = 0;
  site.set_handler([&](const RecordedRequest& request) {
    const Json body = body_of(request);
    if (body.value("action", "") == "claim") {
      return FakeReply{200, R"({"token":"token-)" + std::to_string(++claims) + "\"}"};
    }
    return FakeReply{200, R"({"characters":1})"};
  });

  std::atomic<bool> others_done = false;
  std::stop_source loop_stop;
  clock.on_sleep = [&](std::size_t sleeps) {
    // Keep the loop going while the others run, and for a few of its own looks for game folders;
    // fake time makes its passes instant, so a cap keeps a slow machine from spinning through too
    // many.
    if ((others_done && sleeps > 3) || sleeps > 20'000) loop_stop.request_stop();
  };
  {
    std::jthread loop([&] { background_loop(app, loop_stop.get_token()); });
    std::jthread forced([&] {
      for (int i = 0; i < 4; ++i) {
        // A pairing made meanwhile may end the cycle: what it sent counts for the old one.
        const auto outcome = run_sync(app, true);
        if (!outcome) {
          EXPECT_EQ(outcome.error(), "The pairing changed while the files were being sent");
        }
      }
    });
    std::jthread pairing([&] {
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(pair_with_code(app, "CODE"));
    });
    forced.join();
    pairing.join();
    others_done = true;
  }

  // Every upload carried one whole saved file.
  for (const auto& upload : requests_with_action("upload")) {
    EXPECT_TRUE(texts.contains(body_of(upload)["lua"].get<std::string>()));
  }
  // The last pairing's token is the one kept, in memory and on disk.
  EXPECT_EQ(settings_snapshot(app.state).token, "token-3");
  EXPECT_EQ(load_settings(app.settings_file).token, "token-3");
  const Status status = status_snapshot(app.state);
  EXPECT_TRUE(status.paired);
  EXPECT_EQ(status.last_error, std::nullopt);
  ASSERT_EQ(status.game_dirs.size(), 3u);

  // The last pairing's forced cycle recorded every file after it emptied the map, so each file
  // is recorded with its current time and an unforced cycle finds nothing to send.
  const auto recorded =
      app.state.with_locked([](const AppRecord& record) { return record.uploaded_file_times; });
  std::size_t files = 0;
  for (const auto& game : status.game_dirs) {
    for (const auto& file : saved_files(game.path)) {
      ++files;
      ASSERT_TRUE(recorded.contains(file)) << path_text(file);
      EXPECT_EQ(recorded.at(file), fs::last_write_time(file));
    }
  }
  EXPECT_EQ(files, 12u);
  EXPECT_EQ(recorded.size(), 12u);
  const auto uploads_before = requests_with_action("upload").size();
  EXPECT_EQ(run_sync(app, false)->files_sent, 0u);
  EXPECT_EQ(requests_with_action("upload").size(), uploads_before);
}

// Holds the site's answers to uploads made with one token until the test lets them go.
class HeldUploads {
 public:
  explicit HeldUploads(std::string token) : m_authorization("Bearer " + std::move(token)) {}

  // True when the request was one to hold; returns once it is let go.
  bool hold(const RecordedRequest& request) {
    if (request.header("Authorization") != m_authorization) return false;
    std::unique_lock lock(m_mutex);
    ++m_arrived;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released; });
    return true;
  }

  bool wait_for_one() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_arrived != 0; });
  }

  void release() {
    std::scoped_lock lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  const std::string m_authorization;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_arrived = 0;
  bool m_released = false;
};

// "Sync now" or a pass while another cycle has the file on its way: it goes once.
TEST_F(SyncConcurrency, AFileOnItsWayIsNotSentAgainByAnOverlappingCycle) {
  pair_with_token("tok");
  add_saved_file(add_game_dir("_retail_"), "A", "a");
  HeldUploads held("tok");
  site.set_handler([&](const RecordedRequest& request) {
    held.hold(request);
    return FakeReply{200, R"({"characters":1})"};
  });

  std::jthread first([&] { EXPECT_EQ(run_sync(app, false), (SyncOutcome{1, 1, 1})); });
  ASSERT_TRUE(held.wait_for_one());
  for (const bool forced : {true, false}) {
    EXPECT_EQ(run_sync(app, forced), (SyncOutcome{0, 0, 1})) << forced;
  }
  held.release();
  first.join();
  EXPECT_EQ(requests_with_action("upload").size(), 1u);
  // Once it has arrived, "Sync now" sends it again, as the player asked.
  EXPECT_EQ(run_sync(app, true), (SyncOutcome{1, 1, 1}));
}

// A slow upload under the old token ends after a new pairing's upload failed: its success says
// nothing about the new account, which must still get the file.
TEST_F(SyncConcurrency, AnAnswerForAReplacedPairingNeitherMarksSentNorClearsTheNewOnesWait) {
  pair_with_token("old");
  add_saved_file(add_game_dir("_retail_"), "A", "a");
  HeldUploads held("old");
  std::atomic<int> new_uploads = 0;
  site.set_handler([&](const RecordedRequest& request) {
    if (body_of(request).value("action", "") == "claim") return FakeReply{200, R"({"token":"new"})"};
    if (held.hold(request)) return FakeReply{200, R"({"characters":1})"};
    if (++new_uploads == 1) return FakeReply{503, R"({"error":"Busy"})"};
    return FakeReply{200, R"({"characters":1})"};
  });

  std::jthread old_cycle([&] { EXPECT_FALSE(run_sync(app, false)); });
  ASSERT_TRUE(held.wait_for_one());
  ASSERT_TRUE(pair_with_code(app, "CODE"));  // its own cycle meets the 503
  held.release();
  old_cycle.join();
  EXPECT_EQ(status_snapshot(app.state).last_error, "Busy");

  clock.advance(upload_retry_delay(1));
  EXPECT_EQ(run_sync(app, false), (SyncOutcome{1, 1, 1}));
  EXPECT_EQ(new_uploads, 2);
}

}  // namespace
