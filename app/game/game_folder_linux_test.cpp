// A game folder holding a FIFO or a link to /dev/zero where the add-on's files or a saved file
// belong: discovery, installation and reading all finish at once with a clear outcome.
#include <gtest/gtest.h>

#include "base/path_text.h"
#include "game/addon_installer.h"
#include "game/refresh_game_dirs.h"
#include "game/saved_files.h"
#include "support/hostile_files.h"
#include "support/sync_fixture.h"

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

    EXPECT_EQ(read_saved_file(saved_file_of(game, "FIFO")).error(), "it could not be read (not a regular file)");
    EXPECT_EQ(read_saved_file(saved_file_of(game, "ZERO")).error(), "it could not be read (not a regular file)");
    EXPECT_EQ(read_saved_file(saved_file_of(game, "REAL")).value(),
              "DadideviViradorozSyncDB = {}\n");
  }
}

}  // namespace
