#include "game/refresh_game_dirs.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "game/addon_installer.h"
#include "game/installer_hint.h"
#include "support/sync_fixture.h"

namespace {

namespace fs = std::filesystem;

using RefreshGameDirs = SyncFixture;

TEST_F(RefreshGameDirs, InstallsCountsAndPublishesEveryFolder) {
  const fs::path root = dir / "World of Warcraft";
  fs::create_directories(root / "_beta_" / "Interface");
  fs::create_directories(root / "_alpha_" / "WTF" / "Account" / "NOFILE");
  add_saved_file(root / "_alpha_", "ONE", "x");
  add_saved_file(root / "_alpha_", "TWO", "\xFF");  // counted even though it is never sent
  app.state.with_locked([&](AppRecord& record) {
    record.settings.game_root = path_text(root);
    record.status.game_dirs = {{"/old", "old", std::nullopt, 9}};
    record.status.last_error = "earlier problem";
  });

  refresh_game_dirs(app, [] {
    ADD_FAILURE() << "a chosen game folder needs no install roots";
    return std::vector<InstallRootSource>{};
  });

  const Status status = status_snapshot(app.state);
  const std::vector<GameDir> expected = {
      {root / "_alpha_", "_alpha_", "1.3.1", 2},
      {root / "_beta_", "_beta_", "1.3.1", 0},
  };
  EXPECT_EQ(status.game_dirs, expected);
  EXPECT_EQ(status.last_error, "earlier problem");  // a pass without installer messages
  for (const auto& game : expected) {
    EXPECT_EQ(read_test_file(game.path / "Interface/AddOns/DadideviViradorozSync/"
                                         "DadideviViradorozSync.lua"),
              builtin_addon_lua());
  }
  const auto events = shell.events_named("status");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("name":"_alpha_","addon":"1.3.1","accounts":2)"), std::string::npos);
}

TEST_F(RefreshGameDirs, OnlyTheFirstInstallerMessageIsShownWithItsHint) {
  const fs::path root = dir / "World of Warcraft";
  for (const char* flavour : {"_beta_", "_alpha_"}) {
    fs::create_directories(root / flavour / "WTF");
    write_test_file(root / flavour / "Interface", "a file where the folder belongs");
  }
  app.state.with_locked([&](AppRecord& record) { record.settings.game_root = path_text(root); });

  refresh_game_dirs(app);

  const Status status = status_snapshot(app.state);
  ASSERT_EQ(status.game_dirs.size(), 2u);
  EXPECT_EQ(status.game_dirs[0].addon, std::nullopt);
  EXPECT_EQ(status.game_dirs[1].addon, std::nullopt);
  ASSERT_TRUE(status.last_error);
  const std::string alpha_folder =
      path_text(root / "_alpha_" / "Interface" / "AddOns" / "DadideviViradorozSync");
  EXPECT_TRUE(status.last_error->starts_with("Couldn't create " + alpha_folder + ": "))
      << *status.last_error;
  EXPECT_TRUE(status.last_error->ends_with(". " + std::string(installer_hint())));
  EXPECT_EQ(status.last_error->find("_beta_"), std::string::npos);
}

TEST_F(RefreshGameDirs, NothingFoundStillPublishesTheEmptyList) {
  app.state.with_locked([&](AppRecord& record) {
    record.settings.game_root.reset();
    record.status.game_dirs = {{"/old", "old", std::nullopt, 1}};
  });

  refresh_game_dirs(app, [] { return std::vector<InstallRootSource>{}; });

  EXPECT_TRUE(status_snapshot(app.state).game_dirs.empty());
  ASSERT_EQ(shell.events_named("status").size(), 1u);
  EXPECT_NE(shell.events_named("status")[0].find(R"("game_dirs":[])"), std::string::npos);
}

TEST_F(RefreshGameDirs, WithoutAChosenFolderTheInstallRootsAreSearched) {
  const fs::path install = dir / "drive_c" / "World of Warcraft";
  fs::create_directories(install / "_retail_" / "Interface");
  app.state.with_locked([](AppRecord& record) { record.settings.game_root.reset(); });
  refresh_game_dirs(app, [&] {
    InstallRootSource source;
    source.drive_candidates = {install};
    return std::vector<InstallRootSource>{source};
  });
  const Status status = status_snapshot(app.state);
  ASSERT_EQ(status.game_dirs.size(), 1u);
  EXPECT_EQ(status.game_dirs[0].path, install / "_retail_");
}

}  // namespace
