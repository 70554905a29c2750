// A game folder holding a FIFO, or a link leading out of it, where the add-on's files or a saved
// file belong: discovery, installation and reading all finish at once with a clear outcome, and
// nothing outside the game folder is ever read, sent or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/log.h"
#include "base/path_text.h"
#include "game/addon_installer.h"
#include "game/refresh_game_dirs.h"
#include "game/saved_files.h"
#include "support/hostile_files.h"
#include "support/sync_fixture.h"
#include "sync/sync_cycle.h"

namespace {

namespace fs = std::filesystem;

using HostileGameFolder = SyncFixture;

fs::path toc_of(const fs::path& game) {
  return game / "Interface" / "AddOns" / "DadideviViradorozSync" / "DadideviViradorozSync.toc";
}

fs::path saved_file_of(const fs::path& game, std::string_view account) {
  return game / "WTF" / "Account" / account / "SavedVariables" / "DadideviViradorozSync.lua";
}

TEST_F(HostileGameFolder, AddOnFilesInPlaceOfHostileOnesAndOnlyRealSavedFilesCount) {
  const fs::path zero_game = dir / "games" / "zero";
  const fs::path fifo_game = dir / "games" / "fifo";
  link_to_dev_zero(toc_of(zero_game));
  make_fifo(toc_of(fifo_game));
  make_fifo(toc_of(fifo_game).replace_extension(".lua"));
  for (const auto& game : {zero_game, fifo_game}) {
    make_fifo(saved_file_of(game, "FIFO"));
    link_to_dev_zero(saved_file_of(game, "ZERO"));
    write_test_file(saved_file_of(game, "REAL"), "DadideviViradorozSyncDB = {}\n");
  }
  for (const auto& game : {zero_game, fifo_game}) {
    SCOPED_TRACE(path_text(game));
    EXPECT_EQ(installed_addon_version(game), std::nullopt);
    app.state.with_locked([&](AppRecord& record) { record.settings.game_root = path_text(game); });

    refresh_game_dirs(app, [] { return std::vector<InstallRootSource>{}; });

    const Status status = status_snapshot(app.state);
    ASSERT_EQ(status.game_dirs.size(), 1u);
    EXPECT_EQ(status.game_dirs[0].addon, builtin_addon_version());
    EXPECT_EQ(status.game_dirs[0].accounts, 1u);
    EXPECT_EQ(status.last_error, std::nullopt);
    EXPECT_EQ(read_test_file(toc_of(game)), builtin_addon_toc());
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(toc_of(game))));

    const auto read = [&](std::string_view account) {
      return read_saved_file(game, saved_file_of(game, account));
    };
    EXPECT_EQ(read("FIFO").error(), "it could not be read (not a regular file)");
    EXPECT_EQ(read("ZERO").error(),
              "it is a link to a place outside the game's account folders, so it is never read");
    EXPECT_EQ(read("REAL").value(), "DadideviViradorozSyncDB = {}\n");
  }
}

// Every shape of link that leads a saved file out of the game's account folders, made before the
// first pass or after it: the file is named in the window and the log and never read; links that
// stay inside, and a WTF folder the player keeps elsewhere, are followed.
TEST_F(HostileGameFolder, SavedFilesLinkedOutOfTheAccountFoldersAreNeverSent) {
  TempDir log_dir;
  ASSERT_TRUE(open_log(log_dir / "program.log"));
  pair_with_token("tok");
  const fs::path game = add_game_dir("_retail_");
  const fs::path accounts = game / "WTF" / "Account";
  const std::string secret = "the player's secret";
  write_test_file(dir / "home" / "secret.txt", secret);
  write_test_file(dir / "elsewhere" / "SavedVariables" / "DadideviViradorozSync.lua", secret);
  write_test_file(dir / "other" / "DadideviViradorozSync.lua", secret);

  add_saved_file(game, "REAL", "real");
  fs::create_directories(saved_file_of(game, "ABSOLUTE").parent_path());
  fs::create_symlink(dir / "home" / "secret.txt", saved_file_of(game, "ABSOLUTE"));
  fs::create_directories(saved_file_of(game, "RELATIVE").parent_path());
  fs::create_symlink("../../../../../../home/secret.txt", saved_file_of(game, "RELATIVE"));
  fs::create_directories(saved_file_of(game, "SYSTEM").parent_path());
  fs::create_symlink("/etc/passwd", saved_file_of(game, "SYSTEM"));
  fs::create_directories(accounts / "FOLDER");
  fs::create_directory_symlink(dir / "other", accounts / "FOLDER" / "SavedVariables");
  fs::create_directory_symlink(dir / "elsewhere", accounts / "ACCOUNT");
  // Inside the account folders: another account's own file.
  fs::create_directories(saved_file_of(game, "INSIDE").parent_path());
  fs::create_symlink("../../REAL/SavedVariables/DadideviViradorozSync.lua",
                     saved_file_of(game, "INSIDE"));
  std::set<std::string> bodies;
  site.set_handler([&](const RecordedRequest& request) {
    bodies.insert(body_of(request)["lua"].get<std::string>());
    return FakeReply{200, R"({"characters":1})"};
  });

  EXPECT_EQ(run_sync(app, false), (SyncOutcome{2, 2, 7}));
  EXPECT_EQ(bodies, (std::set<std::string>{"real"}));

  // A link put in place of a file already sent, after the program started.
  fs::remove(saved_file_of(game, "REAL"));
  fs::create_symlink(dir / "home" / "secret.txt", saved_file_of(game, "REAL"));
  touch_later(dir / "home" / "secret.txt");
  EXPECT_EQ(run_sync(app, true), (SyncOutcome{0, 0, 7}));
  EXPECT_EQ(bodies, (std::set<std::string>{"real"}));

  const std::string reason =
      " can't be sent: it is a link to a place outside the game's account folders, so it is never "
      "read";
  std::vector<std::string> expected;
  // INSIDE too: it now leads to REAL, and on through REAL's link.
  for (const char* account : {"ABSOLUTE", "ACCOUNT", "FOLDER", "INSIDE", "REAL", "RELATIVE",
                              "SYSTEM"}) {
    expected.push_back("Account " + std::string(account) + "'s saved file (_retail_)" + reason);
  }
  std::vector<std::string> shown = status_snapshot(app.state).refused_uploads;
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, expected);
  close_log();
  const std::string log = read_test_file(log_dir / "program.log");
  EXPECT_NE(log.find(path_text(saved_file_of(game, "SYSTEM")) + " not sent: it is a link"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(secret), std::string::npos);

  // The player's own WTF folder, kept elsewhere and linked into the game, is theirs to keep.
  const fs::path kept = dir / "kept" / "WTF";
  write_test_file(kept / "Account" / "KEPT" / "SavedVariables" / "DadideviViradorozSync.lua",
                  "kept");
  const fs::path other_game = add_game_dir("_classic_");
  fs::create_directory_symlink(kept, other_game / "WTF");
  run_sync(app, false);
  EXPECT_TRUE(bodies.contains("kept"));
}

// A linked add-on folder would have the add-on written wherever it points.
TEST_F(HostileGameFolder, AnAddOnFolderLinkedElsewhereIsNotWrittenThrough) {
  const fs::path game = dir / "games" / "linked";
  fs::create_directories(game / "Interface" / "AddOns");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", toc_of(game).parent_path());

  const auto message = install_addon(game);

  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Couldn't write " + path_text(toc_of(game).parent_path()) +
                          ": it is a link to a place outside the game's AddOns folder");
  EXPECT_TRUE(fs::is_empty(dir / "outside"));

  // An AddOns folder the player shares between installs is followed.
  const fs::path shared_game = dir / "games" / "shared";
  fs::create_directories(shared_game / "Interface");
  fs::create_directories(dir / "shared-addons");
  fs::create_directory_symlink(dir / "shared-addons", shared_game / "Interface" / "AddOns");
  EXPECT_EQ(install_addon(shared_game), std::nullopt);
  EXPECT_EQ(installed_addon_version(shared_game), builtin_addon_version());
}

}  // namespace
