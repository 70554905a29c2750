/*
 * Drives the log through real files in a temporary folder: each fixture test opens a log, writes
 * through the formatting helpers, closes it and reads the result back. The open logger is shared
 * by the whole process, so the fixture closes it after every test. The last test needs no file and
 * runs log_safe over a table of texts and limits.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace {

class Log : public ::testing::Test {
 protected:
  // This body runs before m_dir is destroyed, so the file is let go before its folder's owner
  // goes, even when an ASSERT ended the test early.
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
  // The spaces and the "\n" pin the layout: stamp, level, text, then a bare line feed.
  EXPECT_NE(text.find(" info uploaded 1234 bytes\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" error Couldn't reach https://x.example\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not yet"), std::string::npos);
  EXPECT_EQ(text.find("too late"), std::string::npos);
  EXPECT_EQ(text.substr(4, 1), "-");  // starts with the date
}

// A name or a site's text quoted in a line can neither forge a second line nor fill the file.
TEST_F(Log, AQuotedTextStaysOnItsLineAndIsCut) {
  const auto file = m_dir / "program.log";
  ASSERT_TRUE(open_log(file));
  log_warning("pairing failed: {}", "no\n2026-01-01 00:00:00.000 info paired with evil");
  log_warning("site said: {}", std::string(1'000'000, 'x'));
  close_log();

  const std::string text = read_test_file(file);
  // Two calls, two line feeds: the one inside the quoted text was written as \x0a.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text.substr(0, 400);
  EXPECT_NE(text.find("pairing failed: no\\x0a2026-01-01"), std::string::npos) << text;
  EXPECT_LT(text.size(), 10'000u);
}

TEST_F(Log, RotatesAtItsSizeKeepingTwoOlderFiles) {
  ASSERT_TRUE(open_log(m_dir / "program.log"));
  const std::string line(1000, 'x');
  // With stamp and number a line is about 1035 bytes, so some 506 fit in 512 KiB and 3000 lines
  // fill nearly six files, enough to push the oldest out.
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
  // The two full older files stay just under 1 MiB together, so the current file's lines must
  // count too.
  EXPECT_GT(total, 1024u * 1024u);
  EXPECT_NE(read_test_file(m_dir / "program.log").find("2999 x"), std::string::npos);
}

TEST_F(Log, AFolderInTheFilesPlaceMeansNoLog) {
  std::filesystem::create_directories(m_dir / "program.log");
  // The fixture starts with no logger and a failed open stores none, so the next line is dropped.
  EXPECT_FALSE(open_log(m_dir / "program.log"));
  log_info("goes nowhere");
}

// Outside text can neither forge a line nor fill the log: escaped, and cut where a character
// starts.
TEST(LogSafe, EscapesControlCharactersAndCutsLongTexts) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string safe;
  };
  // The nul case passes its length, as a plain literal would end at the nul. With nine "x" and a
  // limit of 10, the first "é" begins at size 9 and is finished at 11, and the cut falls before
  // the second.
  const std::vector<Case> cases = {
      {"plain text", 300, "plain text"},
      {"down\ninfo paired with x", 300, "down\\x0ainfo paired with x"},
      {std::string("nul\0tab\t\x7f", 9), 300, "nul\\x00tab\\x09\\x7f"},
      {std::string(10, 'x') + "more", 10, std::string(10, 'x') + "\u2026 (4 more bytes)"},
      {std::string(9, 'x') + "\u00e9\u00e9", 10, std::string(9, 'x') + "\u00e9\u2026 (2 more bytes)"},
      // A viewer breaks lines at these, or shows the rest of the line reversed.
      {"down\u2028info paired\u0085x\u2029", 300, "down\\u{2028}info paired\\u{0085}x\\u{2029}"},
      {"name \u202egnp.exe\u202c \u2066x\u2069\u200f", 300,
       "name \\u{202e}gnp.exe\\u{202c} \\u{2066}x\\u{2069}\\u{200f}"},
      {"\xC2\x9B" "1m C1 CSI", 300, "\\u{009b}1m C1 CSI"},
      {"caf\u00e9 \u00a0\u4e16 \xff", 300, "caf\u00e9 \u00a0\u4e16 \xff"},  // others as they are
  };
  for (const auto& c : cases) EXPECT_EQ(log_safe(c.text, c.limit), c.safe) << c.text;
}

}  // namespace
