/*
 * Checks that the cutting depends on the bytes and not on how they are split, that the length
 * limit is exact and its breach lasting, and that a message with newlines in its text still makes
 * one line.
 */
#include "shell/window_host_protocol.h"

#include <gtest/gtest.h>

namespace {

TEST(LineSplitter, LinesAreWholeWhateverPiecesTheyArriveIn) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"ab", "c\nd", "\n"}, {"abc", "d"}},
      {{"\n", "\n"}, {"", ""}},
      {{"unfinished"}, {}},
      {{"{\"x\":", "1}\n{\"y\"", ":2}\ntail"}, {"{\"x\":1}", "{\"y\":2}"}},
  };
  for (const Case& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const std::string& piece : c.pieces) EXPECT_TRUE(splitter.feed(piece, lines));
    EXPECT_EQ(lines, c.lines) << c.pieces.front();
  }
}

TEST(LineSplitter, ALineLongerThanAnyMessageBreaksTheLinkForGood) {
  LineSplitter at_limit;
  std::vector<std::string> lines;
  // Exactly the limit passes: the splitter's comparison is strict, and the newline that ends the
  // line is not counted.
  EXPECT_TRUE(at_limit.feed(std::string(kWindowHostLineLimit, 'x'), lines));
  EXPECT_TRUE(at_limit.feed("\n", lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kWindowHostLineLimit);

  // Over the limit in two pieces, neither over it alone.
  LineSplitter over;
  lines.clear();
  EXPECT_TRUE(over.feed(std::string(kWindowHostLineLimit - 1, 'x'), lines));
  // The held limit - 1 bytes and these two make limit + 1. The short line after them would fit,
  // but a broken splitter refuses it.
  EXPECT_FALSE(over.feed("yy\n", lines));
  EXPECT_FALSE(over.feed("short\n", lines));
  EXPECT_TRUE(lines.empty());
}

TEST(WindowHostLine, OneMessageIsOneLineEvenWhenItsTextHoldsNewlines) {
  const std::string line = window_host_line({{"event", "a\nb"}, {"payload", {{"t", "\r\n"}}}});
  EXPECT_EQ(line, "{\"event\":\"a\\nb\",\"payload\":{\"t\":\"\\r\\n\"}}\n");
}

}  // namespace
