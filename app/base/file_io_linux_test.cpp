// Links, FIFOs, devices and permissions: what only the Linux side of file_io meets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/file_io.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(FileIoLinux, OnlyRegularFilesAreRead) {
  TempDir dir;
  make_fifo(dir / "fifo");
  link_to_dev_zero(dir / "zero");
  write_test_file(dir / "real", "text");
  fs::create_symlink(dir / "real", dir / "link-to-real");

  // Each returns at once: the FIFO has no writer and /dev/zero no end.
  EXPECT_EQ(read_whole_file(dir / "fifo").error(), "not a regular file");
  EXPECT_EQ(read_whole_file(dir / "zero").error(), "not a regular file");
  EXPECT_EQ(read_whole_file("/dev/null").error(), "not a regular file");
  EXPECT_FALSE(read_utf8_file(dir / "fifo"));
  EXPECT_EQ(read_whole_file(dir / "link-to-real").value(), "text");
}

struct ThroughLinkCase {
  const char* label;
  fs::path link_target;  // what mimeapps.list links to; empty: it is a plain file
  fs::path written;      // where the new content must land
};

TEST(FileIoLinux, WriteThroughLinksKeepsTheLinkAndReplacesItsTarget) {
  TempDir dir;
  const fs::path dotfiles = dir / "dotfiles";
  write_test_file(dotfiles / "mimeapps.list", "old");
  write_test_file(dotfiles / "chained", "old");
  fs::create_symlink("chained", dotfiles / "chain-start");
  const std::vector<ThroughLinkCase> cases = {
      {"plain file", {}, dir / "config" / "mimeapps.list"},
      {"absolute link", dotfiles / "mimeapps.list", dotfiles / "mimeapps.list"},
      {"relative link", "../dotfiles/mimeapps.list", dotfiles / "mimeapps.list"},
      {"chain of links", dotfiles / "chain-start", dotfiles / "chained"},
      {"dangling link: its target is made", dotfiles / "not-yet", dotfiles / "not-yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = dir / "config" / "mimeapps.list";
    fs::remove(file);
    fs::create_directories(file.parent_path());
    if (!c.link_target.empty()) fs::create_symlink(c.link_target, file);

    ASSERT_TRUE(write_file_atomically_through_links(file, "new", FileAccess::everyone_reads));

    EXPECT_EQ(fs::is_symlink(fs::symlink_status(file)), !c.link_target.empty());
    EXPECT_EQ(read_test_file(c.written), "new");
  }
  // Nothing but the files themselves is left in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), {}), 4);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "config"), {}), 1);
}

// A file of the user's own keeps the permissions the user gave it, also behind a link.
TEST(FileIoLinux, WriteAsBeforeKeepsTheReplacedFilesMode) {
  TempDir dir;
  write_test_file(dir / "target", "old");
  fs::create_symlink("target", dir / "link");
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0604)}) {
    for (const char* name : {"plain", "link"}) {
      SCOPED_TRACE(name);
      if (std::string(name) == "plain") write_test_file(dir / name, "old");
      fs::permissions(dir / name, mode);
      ASSERT_TRUE(write_file_atomically_through_links(dir / name, "new", FileAccess::as_before));
      EXPECT_EQ(fs::status(dir / name).permissions(), mode) << static_cast<int>(mode);
      EXPECT_EQ(read_test_file(dir / name), "new");
    }
  }
  // A new one is made as any other file.
  ASSERT_TRUE(write_file_atomically(dir / "new", "x", FileAccess::as_before));
  ASSERT_TRUE(write_file_atomically(dir / "default", "x", FileAccess::everyone_reads));
  EXPECT_EQ(fs::status(dir / "new").permissions(), fs::status(dir / "default").permissions());
}

TEST(FileIoLinux, WriteThroughLinksRefusesWhatIsNoFile) {
  TempDir dir;
  make_fifo(dir / "fifo");
  fs::create_symlink(dir / "fifo", dir / "to-fifo");
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  fs::create_symlink("/dev/null", dir / "to-null");

  for (const char* name : {"to-fifo", "fifo", "loop-a", "to-null"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(write_file_atomically_through_links(dir / name, "x", FileAccess::everyone_reads));
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "to-null")));
}

TEST(FileIoLinux, PlainAtomicWriteReplacesALinkAndLeavesItsTargetAlone) {
  TempDir dir;
  write_test_file(dir / "elsewhere", "not ours");
  fs::create_symlink(dir / "elsewhere", dir / "DadideviViradorozSync.toc");
  ASSERT_TRUE(
      write_file_atomically(dir / "DadideviViradorozSync.toc", "ours", FileAccess::everyone_reads));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "DadideviViradorozSync.toc")));
  EXPECT_EQ(read_test_file(dir / "DadideviViradorozSync.toc"), "ours");
  EXPECT_EQ(read_test_file(dir / "elsewhere"), "not ours");
}

TEST(FileIoLinux, FolderMadePrivateWhateverItsModeWas) {
  TempDir dir;
  fs::create_directories(dir / "open");
  fs::permissions(dir / "open", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  ASSERT_EQ(mode_of(dir / "open"), 0755u);
  ASSERT_TRUE(make_folder_private(dir / "open"));
  EXPECT_EQ(mode_of(dir / "open"), 0700u);
  EXPECT_FALSE(make_folder_private(dir / "missing"));
}

}  // namespace
