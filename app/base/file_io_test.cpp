#include "base/file_io.h"

#include <gtest/gtest.h>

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

}  // namespace
