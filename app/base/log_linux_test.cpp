#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The descriptors this process holds open on `file`.
std::vector<int> descriptors_of(const fs::path& file) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == fs::canonical(file)) {
      found.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return found;
}

// A link at the log's name, pointing into the player's files, is replaced, never written through;
// and the processes the program starts do not inherit the log.
TEST(LogFile, ALinkAtItsNameIsReplacedAndChildrenDoNotInheritIt) {
  TempDir dir;
  const fs::path log = dir / "state" / "program.log";
  write_test_file(dir / "bashrc", "# the player's own\n");
  fs::create_directories(log.parent_path());
  fs::create_symlink(dir / "bashrc", log);

  ASSERT_TRUE(open_log(log));
  log_info("a line");

  EXPECT_EQ(read_test_file(dir / "bashrc"), "# the player's own\n");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(log)));
  EXPECT_NE(read_test_file(log).find("a line"), std::string::npos);
  const auto descriptors = descriptors_of(log);
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_NE(::fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC, 0);
  close_log();
}

}  // namespace
