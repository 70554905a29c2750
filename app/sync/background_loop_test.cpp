#include "sync/background_loop.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "base/path_text.h"
#include "game/refresh_game_dirs.h"
#include "state/settings.h"
#include "support/fake_saved_file_watcher.h"
#include "support/sync_fixture.h"

namespace {

// Runs the loop in fake time until `passes` passes have ended, calling `after_pass` with the
// number of the pass that just ended (0 for the first) while the loop sleeps. Its watcher is a
// fake: these tests are about the passes, and a real one would hold the folders they change.
class BackgroundLoop : public SyncFixture {
 protected:
  void run_passes(std::size_t passes, const std::function<void(std::size_t)>& after_pass = {}) {
    std::stop_source stop;
    clock.on_sleep = [&](std::size_t sleeps) {
      if (after_pass) after_pass(sleeps - 1);
      if (sleeps >= passes) stop.request_stop();
    };
    background_loop(app, watcher.factory(), stop.get_token());
    clock.on_sleep = nullptr;
  }

  FakeSavedFileWatcher watcher;
};

TEST_F(BackgroundLoop, LooksForGameFoldersAtEveryPassButTheFirstAndTellsOnlyChanges) {
  // Unpaired: the cycles return at once and no hello goes out, so every status event comes from
  // a look for game folders.
  const auto root = dir / "World of Warcraft";
  std::filesystem::create_directories(root / "_retail_" / "Interface");
  app.state.with_locked([&](AppRecord& record) { record.settings.game_root = path_text(root); });

  std::vector<std::size_t> changed_after;
  std::size_t events_seen = 0;
  run_passes(8, [&](std::size_t pass) {
    const auto events = shell.events_named("status").size();
    if (events != events_seen) changed_after.push_back(pass);
    events_seen = events;
    if (pass == 4) std::filesystem::create_directories(root / "_classic_" / "Interface");
  });

  // Pass 0 follows start-up's own look; pass 1 finds _retail_, pass 5 the install made meanwhile.
  EXPECT_EQ(changed_after, (std::vector<std::size_t>{1, 5}));
  const auto dirs = status_snapshot(app.state).game_dirs;
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(dirs[0].name, "_classic_");
  EXPECT_EQ(dirs[1].addon, "1.3.1");
  EXPECT_TRUE(site.requests().empty());
  for (const auto sleep : clock.sleeps()) EXPECT_EQ(sleep, std::chrono::seconds(10));
}

// Without a chosen folder: an install that appears where the system's records point while the
// program runs is listed at the next pass, and an add-on deleted from it comes back at the next.
TEST_F(BackgroundLoop, AnInstallThatAppearsIsListedAndItsDeletedAddonPutBackWithinAPass) {
  app.state.with_locked([&](AppRecord& record) { record.settings.game_root.reset(); });
  const auto root = dir / "drive_c" / "World of Warcraft";
  app.install_roots = [&] {
    InstallRootSource source;
    source.drive_candidates = {root};
    return std::vector<InstallRootSource>{source};
  };
  const auto addon = root / "_retail_" / "Interface" / "AddOns" / "DadideviViradorozSync";

  std::vector<std::size_t> listed;
  std::vector<bool> addon_there;
  run_passes(
      6,
      [&](std::size_t pass) {
        listed.push_back(status_snapshot(app.state).game_dirs.size());
        addon_there.push_back(std::filesystem::exists(addon / "DadideviViradorozSync.lua"));
        if (pass == 1) write_test_file(root / "_retail_" / "Wow.exe", "MZ");
        if (pass == 3) std::filesystem::remove_all(addon);
      });

  EXPECT_EQ(listed, (std::vector<std::size_t>{0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(addon_there, (std::vector<bool>{false, false, true, true, true, true}));
  EXPECT_EQ(status_snapshot(app.state).game_dirs[0].addon, "1.3.1");
}

TEST_F(BackgroundLoop, UploadsThenHelloAtOnceThenHelloEveryFiveMinutes) {
  pair_with_token("tok");
  const auto game = add_game_dir("_retail_");
  add_saved_file(game, "A", "a");

  std::vector<std::size_t> hellos_after;
  std::size_t hellos_seen = 0;
  run_passes(65, [&](std::size_t pass) {
    const auto hellos = requests_with_action("hello").size();
    if (hellos != hellos_seen) hellos_after.push_back(pass);
    hellos_seen = hellos;
  });

  // Each pass takes no fake time besides its 10-second sleep: pass 30 ends 300 s after pass 0.
  EXPECT_EQ(hellos_after, (std::vector<std::size_t>{0, 30, 60}));
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(body_of(requests[0])["action"], "upload");
  EXPECT_EQ(requests[1].body, R"({"action":"hello"})");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[1].path, "/api/dezezaviv");
}

TEST_F(BackgroundLoop, HelloAnswered401UnpairsAndLaterPassesSendNothing) {
  pair_with_token("tok");
  site.set_handler([](const RecordedRequest&) {
    return FakeReply{401, R"({"error":"Pairing revoked"})"};
  });

  run_passes(40);

  ASSERT_EQ(site.requests().size(), 1u);
  const Status status = status_snapshot(app.state);
  EXPECT_FALSE(status.paired);
  EXPECT_EQ(status.last_error, "Pairing revoked");
  EXPECT_EQ(load_settings(app.settings_file).token, std::nullopt);
}

TEST_F(BackgroundLoop, FailedHelloChangesNothingVisibleAndWaitsFiveMinutes) {
  pair_with_token("tok");
  site.set_handler([](const RecordedRequest&) { return FakeReply{500, R"({"error":"down"})"}; });
  const Status before = status_snapshot(app.state);

  std::vector<std::size_t> hellos_after;
  run_passes(31, [&](std::size_t pass) {
    if (site.requests().size() > hellos_after.size()) hellos_after.push_back(pass);
  });

  EXPECT_EQ(hellos_after, (std::vector<std::size_t>{0, 30}));
  EXPECT_EQ(status_snapshot(app.state), before);
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(BackgroundLoop, UnreachableHelloChangesNothingVisible) {
  pair_with_token("tok");
  std::string origin;
  {
    FakeSite closed;
    origin = closed.origin();
  }
  app.state.with_locked([&](AppRecord& record) { record.settings.site = origin; });
  const Status before = status_snapshot(app.state);

  run_passes(2);

  EXPECT_EQ(status_snapshot(app.state), before);
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(BackgroundLoop, PairingLaterSendsTheFirstHelloOnTheNextPass) {
  std::vector<std::size_t> hellos_after;
  run_passes(5, [&](std::size_t pass) {
    if (pass == 2) pair_with_token("late");
    if (requests_with_action("hello").size() > hellos_after.size()) hellos_after.push_back(pass);
  });
  EXPECT_EQ(hellos_after, (std::vector<std::size_t>{3}));
}

// A game folder moved away and back, and an account's first saved file: the window's list and
// counts follow within a pass.
TEST_F(BackgroundLoop, AGameFolderThatGoesOrComesBackIsSeenWithinAPass) {
  const auto root = dir / "World of Warcraft";
  const auto retail = root / "_retail_";
  std::filesystem::create_directories(retail / "Interface");
  app.state.with_locked([&](AppRecord& record) { record.settings.game_root = path_text(root); });
  refresh_game_dirs(app);
  const auto listed = [&] {
    std::vector<std::pair<std::string, std::uint64_t>> dirs;
    for (const auto& game : status_snapshot(app.state).game_dirs) {
      dirs.emplace_back(game.name, game.accounts);
    }
    return dirs;
  };
  using Listed = std::vector<std::pair<std::string, std::uint64_t>>;

  std::vector<Listed> after_pass;
  run_passes(5, [&](std::size_t pass) {
    after_pass.push_back(listed());
    if (pass == 0) std::filesystem::rename(root, dir / "moved away");
    if (pass == 1) std::filesystem::rename(dir / "moved away", root);
    if (pass == 2) add_saved_file(retail, "ACCOUNT", "x");
    if (pass == 3) std::filesystem::remove_all(retail / "WTF");
  });

  const std::vector<Listed> expected = {
      {{"_retail_", 0}}, {}, {{"_retail_", 0}}, {{"_retail_", 1}}, {{"_retail_", 0}}};
  EXPECT_EQ(after_pass, expected);
}

TEST_F(BackgroundLoop, EndsAtOnceWhenAlreadyStopped) {
  std::stop_source stop;
  stop.request_stop();
  background_loop(app, stop.get_token());
  EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
