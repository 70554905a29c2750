#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineAnswer, HelpAndVersionAnswerEverythingElseStarts) {
  using Arguments = std::vector<std::string>;
  const auto help = command_line_answer(Arguments{"program", "--minimized", "--help"});
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->starts_with("Tolmarin Dezezaviv 0.3.3\n"));
  EXPECT_NE(help->find("--minimized"), std::string::npos);
  EXPECT_NE(help->find("dadideviviradoroz://pair?code=CODE"), std::string::npos);
  EXPECT_EQ(command_line_answer(Arguments{"program", "--version"}), "Tolmarin Dezezaviv 0.3.3\n");

  for (const Arguments& starts : {Arguments{"program"}, Arguments{"program", "--minimized"},
                                  Arguments{"--help"}, Arguments{"program", "--helpful"},
                                  Arguments{"program", "dadideviviradoroz://pair?code=--help"}}) {
    EXPECT_FALSE(command_line_answer(starts)) << starts.back();
  }
}

}  // namespace
