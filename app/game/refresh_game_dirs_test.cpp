#include "game/refresh_game_dirs.h"

#include <gtest/gtest.h>

#include <chrono>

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
    record.status.game_dirs = {{"/old", "old", std::nullopt, 9, std::nullopt}};
    record.status.last_error = "earlier problem";
  });

  refresh_game_dirs(app, [] {
    ADD_FAILURE() << "a chosen game folder needs no install roots";
    return std::vector<InstallRootSource>{};
  });

  const Status status = status_snapshot(app.state);
  const std::vector<GameDir> expected = {
      {root / "_alpha_", "_alpha_", "1.3.1", 2, std::nullopt},
      {root / "_beta_", "_beta_", "1.3.1", 0, std::nullopt},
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
  // Each install keeps its own reason beside it, until a look finds it solved.
  for (const GameDir& dir : status.game_dirs) {
    ASSERT_TRUE(dir.addon_problem) << dir.name;
    EXPECT_TRUE(dir.addon_problem->starts_with(
        "Couldn't create " + path_text(dir.path / "Interface" / "AddOns" / "DadideviViradorozSync")))
        << *dir.addon_problem;
  }
  // A look that finds the same problems tells nothing again: the window's later line stays.
  app.state.with_locked([&](AppRecord& record) { record.status.last_error = "a later problem"; });
  const std::size_t events = shell.events_named("status").size();
  refresh_game_dirs(app);
  EXPECT_EQ(status_snapshot(app.state).last_error, "a later problem");
  EXPECT_EQ(shell.events_named("status").size(), events);

  std::filesystem::remove(root / "_beta_" / "Interface");
  refresh_game_dirs(app);
  EXPECT_EQ(shell.events_named("status").size(), events + 1);
  const Status later = status_snapshot(app.state);
  EXPECT_TRUE(later.game_dirs[0].addon_problem);
  EXPECT_EQ(later.game_dirs[1].addon_problem, std::nullopt);
  EXPECT_EQ(later.game_dirs[1].addon, "1.3.1");
}

TEST_F(RefreshGameDirs, NothingFoundStillPublishesTheEmptyList) {
  app.state.with_locked([&](AppRecord& record) {
    record.settings.game_root.reset();
    record.status.game_dirs = {{"/old", "old", std::nullopt, 1, std::nullopt}};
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

TEST_F(RefreshGameDirs, EachClientGetsItsOwnInterfaceNumberAndAPatchMovesIt) {
  const fs::path root = dir / "World of Warcraft";
  const auto record_versions = [&](std::string_view retail_version) {
    write_test_file(root / ".build.info",
                    "Branch!STRING:0|Active!DEC:1|Version!STRING:0|Product!STRING:0\n"
                    "eu|1|1.60.1.70450|wowf\n"
                    "eu|1|" + std::string(retail_version) + "|wow\n"
                    "eu|1|5.5.3.62000|wow_classic\n"
                    "eu|1|1.15.8.63000|wow_classic_era\n");
  };
  const std::vector<std::tuple<std::string, std::string, std::string>> clients = {
      {"_classic_", "wow_classic", "50503"},
      {"_classic_era_", "wow_classic_era", "11508"},
      {"_forever_", "wowf", "16001"},
      {"_retail_", "wow", "120105"},
  };
  for (const auto& [folder, product, number] : clients) {
    fs::create_directories(root / folder / "WTF");
    write_test_file(root / folder / ".flavor.info", "Product Flavor!STRING:0\n" + product + "\n");
  }
  record_versions("12.1.5.64000");
  app.state.with_locked([&](AppRecord& record) { record.settings.game_root = path_text(root); });
  const auto toc_of = [&](const std::string& folder) {
    return read_test_file(root / folder / "Interface/AddOns/DadideviViradorozSync/"
                                          "DadideviViradorozSync.toc");
  };

  refresh_game_dirs(app);

  for (const auto& [folder, product, number] : clients) {
    SCOPED_TRACE(folder);
    const std::string toc = toc_of(folder);
    EXPECT_EQ(toc_interface(toc), number);
    EXPECT_EQ(toc, toc_with_interface(builtin_addon_toc(), std::stoi(number)));
  }
  for (const GameDir& game : status_snapshot(app.state).game_dirs) EXPECT_EQ(game.addon, "1.3.1");

  // The game patches itself; the add-on version stays. The next pass follows the client.
  record_versions("12.2.0.66000");
  const fs::path classic_toc =
      root / "_classic_" / "Interface/AddOns/DadideviViradorozSync/DadideviViradorozSync.toc";
  const auto classic_time = fs::last_write_time(classic_toc) - std::chrono::hours(1);
  fs::last_write_time(classic_toc, classic_time);

  refresh_game_dirs(app);

  EXPECT_EQ(toc_interface(toc_of("_retail_")), "120200");
  EXPECT_EQ(fs::last_write_time(classic_toc), classic_time);  // its client did not change
  EXPECT_EQ(toc_interface(toc_of("_classic_")), "50503");
}

}  // namespace
