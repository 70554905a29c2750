#include "game/saved_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/path_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path saved_file(const fs::path& game, std::string_view account) {
  return game / "WTF" / "Account" / account / "SavedVariables" / "DadideviViradorozSync.lua";
}

TEST(SavedFiles, OnlyAccountFoldersHoldingTheFileCount) {
  TempDir dir;
  const fs::path game = dir.path();
  const fs::path accounts = game / "WTF" / "Account";
  write_test_file(saved_file(game, "ALPHA"), "a");
  write_test_file(saved_file(game, "DELTA"), "d");
  fs::create_directories(accounts / "BRAVO");  // no SavedVariables yet
  write_test_file(accounts / "CHARLIE" / "SavedVariables" / "Other.lua", "x");
  fs::create_directories(saved_file(game, "ECHO"));  // a folder of that name
  write_test_file(accounts / "SavedVariables" / "DadideviViradorozSync.lua.bak", "x");
  write_test_file(accounts / "plain-file.lua", "x");               // not an account folder
  write_test_file(saved_file(game, "FOXTROT"), "\xFF not UTF-8");  // counts, never sent

  const auto files = saved_files(game);

  // The listing's own order, whatever it is.
  std::vector<fs::path> expected;
  for (const auto& entry : fs::directory_iterator(accounts)) {
    const auto name = entry.path().filename();
    if (name == "ALPHA" || name == "DELTA" || name == "FOXTROT") {
      expected.push_back(saved_file(game, path_text(name)));
    }
  }
  EXPECT_EQ(files, expected);
}

TEST(SavedFiles, NoAccountsFolderGivesNothing) {
  TempDir dir;
  fs::create_directories(dir / "Interface");
  EXPECT_TRUE(saved_files(dir.path()).empty());
  EXPECT_TRUE(saved_files(dir / "missing").empty());
  write_test_file(dir / "WTF" / "Account", "a file, not a folder");
  EXPECT_TRUE(saved_files(dir.path()).empty());
}

TEST(SavedFiles, FindsTheFoldersWineShowsTheGameInAnotherLetterCase) {
  TempDir dir;
  const fs::path file =
      dir / "wtf" / "account" / "ACC" / "savedvariables" / "dadideviviradorozsync.lua";
  write_test_file(file, "x");
  EXPECT_EQ(saved_files(dir.path()), std::vector<fs::path>{file});
}

TEST(ReadSavedFile, WholeValidTextOrNothing) {
  TempDir dir;
  const fs::path game = dir.path();
  const auto read = [&](std::string_view account) {
    return read_saved_file(game, saved_file(game, account));
  };
  using namespace std::string_literals;
  const std::string text = "DadideviViradorozSyncDB = {\r\n\t[\"\xC3\x86rin\"] = 1,\0}\n"s;
  write_test_file(saved_file(game, "OK"), text);
  EXPECT_EQ(read("OK"), text);

  write_test_file(saved_file(game, "EMPTY"), "");
  EXPECT_EQ(read("EMPTY"), "");

  std::string large(3 * 1024 * 1024 + 7, 'x');
  large.back() = '\n';
  write_test_file(saved_file(game, "LARGE"), large);
  EXPECT_EQ(read("LARGE"), large);

  for (const std::string bad : {"\xC3\x28", "ok\xED\xA0\x80", "cut \xE2\x82", "\xC0\xAF"}) {
    write_test_file(saved_file(game, "BAD"), bad);
    EXPECT_FALSE(read("BAD")) << bad;
  }
  EXPECT_FALSE(read("MISSING"));
  fs::create_directories(saved_file(game, "FOLDER"));
  EXPECT_FALSE(read("FOLDER"));
}

}  // namespace
