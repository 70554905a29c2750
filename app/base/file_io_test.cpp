#include "base/file_io.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

TEST(FileIo, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const auto file = dir / "config.json";
  write_test_file(file, std::string(10000, 'x'));
  ASSERT_TRUE(write_file_atomically(file, "short", FileAccess::everyone_reads));
  EXPECT_EQ(read_test_file(file), "short");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileIo, AtomicWriteFailureKeepsOldFile) {
  TempDir dir;
  const auto folder = dir / "taken";
  std::filesystem::create_directories(folder / "config.json");  // a folder in the file's place
  const auto result = write_file_atomically(folder / "config.json", "new", FileAccess::owner_only);
  EXPECT_FALSE(result);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "config.json"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_FALSE(write_file_atomically(dir / "missing" / "f", "x", FileAccess::owner_only));
}

TEST(FileIo, Utf8ReadRejectsInvalidBytes) {
  TempDir dir;
  write_test_file(dir / "good.lua", "DB = { name = \"W\xC3\xB6rld\" }");
  write_test_file(dir / "bad.lua", "DB = { name = \"\xFF\" }");
  EXPECT_EQ(read_utf8_file(dir / "good.lua").value(), "DB = { name = \"W\xC3\xB6rld\" }");
  EXPECT_FALSE(read_utf8_file(dir / "bad.lua"));
  EXPECT_EQ(read_whole_file(dir / "bad.lua").value(), "DB = { name = \"\xFF\" }");
  EXPECT_FALSE(read_whole_file(dir / "absent.lua"));
}

TEST(FileIo, ReadStopsAtItsLimit) {
  TempDir dir;
  write_test_file(dir / "f", std::string(4096, 'x'));
  EXPECT_EQ(read_whole_file(dir / "f", 4096).value().size(), 4096u);
  const auto over = read_whole_file(dir / "f", 4095);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "larger than 3 KiB");
  EXPECT_FALSE(read_utf8_file(dir / "f", 100));
  write_test_file(dir / "empty", "");
  EXPECT_EQ(read_whole_file(dir / "empty", 0).value(), "");
  EXPECT_EQ(read_whole_file(dir.path()).error(), "is a folder");
}

TEST(FileIo, StaleTemporariesOfTheFileAloneAreRemoved) {
  TempDir dir;
  const auto file = dir / "config.json";
  const std::vector<std::string> kept = {
      "config.json",       ".config.json.tmp-", ".config.json.tmp-12a",  ".config.jsonx.tmp-1",
      ".other.json.tmp-5", "config.json.tmp-5", ".config.json.rejected",
  };
  for (const auto& name : kept) write_test_file(dir / name, "x");
  write_test_file(dir / ".config.json.tmp-1234567", "{\"token\": \"secret\"");
  write_test_file(dir / ".config.json.tmp-9", "");
  // Not a file a write of ours makes: left alone.
  std::filesystem::create_directories(dir / ".config.json.tmp-77");

  remove_stale_temporaries(file);

  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.insert(entry.path().filename().string());
  }
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(".config.json.tmp-77");
  EXPECT_EQ(left, expected);
  remove_stale_temporaries(dir / "missing" / "config.json");  // no folder: nothing to do
}

}  // namespace
