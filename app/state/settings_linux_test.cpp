// The settings file's POSIX side: permissions, a full file system, and kills in mid-save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "state/settings.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

Settings paired(std::string token) {
  Settings settings;
  settings.token = std::move(token);
  settings.autostart_offered = true;
  return settings;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(SettingsFile, SecretFileIsPrivate) {
  TempDir dir;
  const auto folder = dir / "config" / "example.id";
  ASSERT_TRUE(save_settings(folder / "config.json", paired("secret")));

  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "config.json"), 0600u);
  // Nothing but the file is left behind by the atomic replace.
  EXPECT_EQ(entries_in(folder), 1u);
}

TEST(SettingsFile, FolderTheUserMadeOpenIsMadePrivateAtTheSave) {
  TempDir dir;
  const auto folder = dir / "example.id";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_EQ(mode_of(folder), 0755u);
  ASSERT_TRUE(save_settings(folder / "config.json", paired("secret")));
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(SettingsFile, UnwritableFolderLeavesOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes through read-only folders";
  TempDir dir;
  const auto file = dir / "example.id" / "config.json";
  ASSERT_TRUE(save_settings(file, paired("old")));
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(save_settings(file, paired("new")));
  EXPECT_EQ(load_settings(file), paired("old"));
  fs::permissions(file.parent_path(), fs::perms::owner_all);
}

TEST(SettingsFile, HostileFileInItsPlaceGivesTheDefaultsAtOnce) {
  TempDir dir;
  make_fifo(dir / "fifo" / "config.json");
  link_to_dev_zero(dir / "zero" / "config.json");
  for (const char* name : {"fifo", "zero"}) {
    SCOPED_TRACE(name);
    const auto file = dir / name / "config.json";
    const auto loaded = load_settings_noting_rejection(file);
    EXPECT_FALSE(loaded.settings.token);
    EXPECT_TRUE(loaded.settings.autostart_offered);
    EXPECT_TRUE(loaded.rejection);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name / "config.json.rejected")));
    // The first save puts a real file in its place (and writes nothing into /dev/zero).
    ASSERT_TRUE(save_settings(file, paired("t")));
    EXPECT_EQ(load_settings(file), paired("t"));
  }
}

// A small file system of its own, so "the disk is full" is real. Needs the right to mount.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(fs::path folder) : m_folder(std::move(folder)) {
    fs::create_directories(m_folder);
    m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
  }
  ~SmallTmpfs() {
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return m_mounted; }

 private:
  fs::path m_folder;
  bool m_mounted = false;
};

// Takes up every free byte of the file system that holds `file`.
void fill_up(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(1024, 'f');
  for (int i = 0; i < 1024 && out.write(block.data(), block.size()); ++i) out.flush();
}

TEST(SettingsFile, FullDiskFailsWithTheReasonKeepsTheOldFileAndTheNextSaveWorks) {
  TempDir dir;
  SmallTmpfs disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  const auto file = dir / "disk" / "example.id" / "config.json";
  ASSERT_TRUE(save_settings(file, paired("old")));
  fill_up(dir / "disk" / "filler");

  const auto failed = save_settings(file, paired(std::string(8192, 'n')));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::strerror(ENOSPC));
  EXPECT_EQ(load_settings(file), paired("old"));
  EXPECT_EQ(entries_in(file.parent_path()), 1u) << "no temporary left";

  fs::remove(dir / "disk" / "filler");
  ASSERT_TRUE(save_settings(file, paired(std::string(8192, 'n'))));
  EXPECT_EQ(load_settings(file), paired(std::string(8192, 'n')));
}

// A child saves in a loop and is killed at a random moment, again and again. Whatever moment the
// kill hits, the file is always one whole save, and the only thing it can leave besides is a
// private temporary file, which the start-up cleanup removes.
TEST(SettingsFile, KilledMidSaveLeavesAWholeFileAndOnlyTemporariesTheCleanupRemoves) {
  TempDir dir;
  const auto file = dir / "example.id" / "config.json";
  ASSERT_TRUE(save_settings(file, paired("token-0")));
  const std::set<std::string> tokens = {"token-0", "token-1", "token-2"};

  std::mt19937 random(12345);
  for (int round = 0; round < 60; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; i = (i + 1) % 3) {
        (void)save_settings(file, paired("token-" + std::to_string(i)));
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    const auto loaded = load_settings(file);
    EXPECT_TRUE(loaded.token && tokens.contains(*loaded.token) && loaded == paired(*loaded.token))
        << "round " << round << ": " << read_test_file(file);
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      if (entry.path() == file) continue;
      EXPECT_TRUE(entry.path().filename().string().starts_with(".config.json.tmp-"))
          << entry.path();
      EXPECT_EQ(mode_of(entry.path()) & 0077, 0u) << "a copy of the token for the owner alone";
    }
  }
  remove_stale_settings_temporaries(file);
  EXPECT_EQ(entries_in(file.parent_path()), 1u);
  EXPECT_FALSE(fs::exists(file.parent_path() / "config.json.rejected"));
}

}  // namespace
