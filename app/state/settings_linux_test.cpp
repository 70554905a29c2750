// The settings file's POSIX permissions, which only Linux has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state/settings.h"
#include "support/temp_dir.h"

namespace {

Settings paired(std::string token) {
  Settings settings;
  settings.token = std::move(token);
  settings.autostart_offered = true;
  return settings;
}

TEST(SettingsFile, SecretFileIsPrivate) {
  TempDir dir;
  const auto folder = dir / "config" / "example.id";
  save_settings(folder / "config.json", paired("secret"));

  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  ASSERT_EQ(::stat((folder / "config.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // Nothing but the file is left behind by the atomic replace.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(SettingsFile, UnwritableFolderLeavesOldFileAndReportsNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes through read-only folders";
  TempDir dir;
  const auto file = dir / "example.id" / "config.json";
  save_settings(file, paired("old"));
  std::filesystem::permissions(
      file.parent_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  save_settings(file, paired("new"));
  EXPECT_EQ(load_settings(file), paired("old"));
}

}  // namespace
