#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "base/path_text.h"
#include "game/refresh_game_dirs.h"
#include "game/saved_files.h"
#include "site/pairing.h"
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
    // Keep the loop going while the others run, and for at least one folder refresh; fake time
    // makes its passes instant, so a cap keeps a slow machine from spinning through too many.
    if ((others_done && sleeps > kRefreshPeriod) || sleeps > 20'000) loop_stop.request_stop();
  };
  {
    std::jthread loop([&] { background_loop(app, loop_stop.get_token()); });
    std::jthread forced([&] {
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(run_sync(app, true));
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
  EXPECT_EQ(run_sync(app, false), 0u);
  EXPECT_EQ(requests_with_action("upload").size(), uploads_before);
}

}  // namespace
