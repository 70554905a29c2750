#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineAnswer, HelpVersionAndUnknownOptionsAnswerEverythingElseStarts) {
  using Arguments = std::vector<std::string>;
  for (const char* help : {"--help", "-h"}) {
    const auto answer = command_line_answer(Arguments{"program", "--minimized", help});
    ASSERT_TRUE(answer) << help;
    EXPECT_EQ(answer->status, 0);
    EXPECT_FALSE(answer->is_error);
    EXPECT_TRUE(answer->text.starts_with("Tolmarin Dezezaviv 0.3.3\n"));
    EXPECT_NE(answer->text.find("--minimized"), std::string::npos);
    EXPECT_NE(answer->text.find("dadideviviradoroz://pair?code=CODE"), std::string::npos);
  }
  const auto version = command_line_answer(Arguments{"program", "--version"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text, "Tolmarin Dezezaviv 0.3.3\n");
  EXPECT_EQ(version->status, 0);

  // An option it does not know is named, with the usage, before any other option is obeyed.
  for (const Arguments& wrong : {Arguments{"program", "--bogus"}, Arguments{"program", "--helpful"},
                                 Arguments{"program", "--help", "-x"},
                                 Arguments{"program", "--minimized", "--minimised"},
                                 Arguments{"program", "-"}}) {
    const auto answer = command_line_answer(wrong);
    ASSERT_TRUE(answer) << wrong.back();
    EXPECT_EQ(answer->status, 2) << wrong.back();
    EXPECT_TRUE(answer->is_error);
    EXPECT_TRUE(answer->text.starts_with("tolmarin-dezezaviv: unknown option " + wrong.back() + "\n"))
        << answer->text;
    EXPECT_NE(answer->text.find("Usage: tolmarin-dezezaviv [--minimized]"), std::string::npos);
  }

  for (const Arguments& starts : {Arguments{"program"}, Arguments{"program", "--minimized"},
                                  Arguments{"--help"}, Arguments{"program", "x"},
                                  Arguments{"program", "dadideviviradoroz://pair?code=--help"}}) {
    EXPECT_FALSE(command_line_answer(starts)) << starts.back();
  }
}

}  // namespace
