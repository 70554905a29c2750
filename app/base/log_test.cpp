#include "base/log.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

class Log : public ::testing::Test {
 protected:
  ~Log() override { close_log(); }
  TempDir m_dir;
};

TEST_F(Log, WritesStampedLinesAndNothingBeforeOpeningOrAfterClosing) {
  const auto file = m_dir / "logs" / "program.log";
  log_info("not yet {}", 1);
  ASSERT_TRUE(open_log(file));
  log_info("uploaded {} bytes", 1234);
  log_error("Couldn't reach {}", "https://x.example");
  close_log();
  log_warning("too late");

  const std::string text = read_test_file(file);
  EXPECT_NE(text.find(" info uploaded 1234 bytes\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" error Couldn't reach https://x.example\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not yet"), std::string::npos);
  EXPECT_EQ(text.find("too late"), std::string::npos);
  EXPECT_EQ(text.substr(4, 1), "-");  // starts with the date
}

TEST_F(Log, RotatesAtItsSizeKeepingTwoOlderFiles) {
  ASSERT_TRUE(open_log(m_dir / "program.log"));
  const std::string line(1000, 'x');
  for (int i = 0; i < 3000; ++i) log_info("{} {}", i, line);  // about 3 MB
  close_log();
  std::uintmax_t total = 0;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
    ++files;
    total += entry.file_size();
    EXPECT_LE(entry.file_size(), 512u * 1024u);
  }
  EXPECT_EQ(files, 3);
  EXPECT_GT(total, 1024u * 1024u);
  EXPECT_NE(read_test_file(m_dir / "program.log").find("2999 x"), std::string::npos);
}

TEST_F(Log, AFolderInTheFilesPlaceMeansNoLog) {
  std::filesystem::create_directories(m_dir / "program.log");
  EXPECT_FALSE(open_log(m_dir / "program.log"));
  log_info("goes nowhere");
}

}  // namespace
