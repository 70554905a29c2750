#include "base/real_location.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Files of a game folder's accounts, against the folder they must stay in. (Links are made here
// only on Linux: the mingw C++ library cannot make them.)
TEST(StaysBelow, FollowsEveryLinkOnTheWay) {
  TempDir dir;
  const fs::path game = dir / "wow";
  const fs::path folder = game / "WTF" / "Account";
  const fs::path account = folder / "A";
  write_test_file(account / "file.lua", "x");
  write_test_file(dir / "secret.txt", "x");
  write_test_file(dir / "shared" / "file.lua", "x");
  write_test_file(dir / "wow2" / "WTF" / "Account" / "file.lua", "x");
  fs::create_directory_symlink(dir / "shared", folder / "S");
  fs::create_directory_symlink(dir / "wow2" / "WTF" / "Account", folder / "B");
  fs::create_directory_symlink("A", folder / "C");
  fs::create_symlink("../../../../secret.txt", account / "relative.lua");
  fs::create_symlink(dir / "secret.txt", account / "absolute.lua");
  fs::create_symlink("file.lua", account / "sibling.lua");
  fs::create_symlink("missing.lua", account / "dangling.lua");
  fs::create_symlink("loop-b", account / "loop-a");
  fs::create_symlink("loop-a", account / "loop-b");
  // The player's own WTF folder kept elsewhere and linked into the game.
  const fs::path linked_game = dir / "linked";
  write_test_file(dir / "kept" / "WTF" / "Account" / "A" / "file.lua", "x");
  fs::create_directories(linked_game);
  fs::create_directory_symlink(dir / "kept" / "WTF", linked_game / "WTF");

  const std::vector<std::tuple<fs::path, fs::path, bool>> cases = {
      {account / "file.lua", folder, true},
      {account / "missing.lua", folder, true},  // no link on the way: nothing to follow
      {account / "sibling.lua", folder, true},
      {folder / "C" / "file.lua", folder, true},
      {linked_game / "WTF" / "Account" / "A" / "file.lua", linked_game / "WTF" / "Account", true},
      {account / "relative.lua", folder, false},
      {account / "absolute.lua", folder, false},
      {folder / "S" / "file.lua", folder, false},
      {folder / "B" / "file.lua", folder, false},  // another game's accounts
      {account / "dangling.lua", folder, false},
      {account / "loop-a", folder, false},
  };
  for (const auto& [path, within, stays] : cases) {
    EXPECT_EQ(stays_below(path, within), stays) << path << " below " << within;
  }
}

}  // namespace
