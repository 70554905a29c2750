/*
 * Checks that a message survives writing and reading unchanged, including backslashes, quotes and
 * accented letters, and that malformed or overlong ones are refused.
 */
#include <gtest/gtest.h>

#include "shell/instance_claim.h"

namespace {

TEST(SecondLaunchMessage, RoundTripsAndOnlyWellFormedMessagesAreRead) {
  const std::vector<std::string> given = {"C:\\Program Files\\tolmarin-dezezaviv.exe",
                                          "dadideviviradoroz://pair?code=AB+C%20D", "--minimized",
                                          "caf\xC3\xA9 \"quoted\""};
  const std::string folder = "C:\\Users\\R\xC3\xA9n";
  std::vector<std::string> arguments;
  std::string cwd;
  ASSERT_TRUE(read_second_launch_message(second_launch_message(given, folder), arguments, cwd));
  EXPECT_EQ(arguments, given);
  EXPECT_EQ(cwd, folder);
  // Each text breaks one rule: no JSON, not an object, a key missing, a wrong type, an extra key,
  // or text after the end.
  for (const char* bad :
       {"", "[]", R"({"arguments":["a"]})", R"({"arguments":"a","cwd":""})",
        R"({"arguments":["a",1],"cwd":""})", R"({"arguments":[],"cwd":null})",
        R"({"arguments":[],"cwd":"","more":1})", "{\"arguments\":[],\"cwd\":\"\"} x"}) {
    EXPECT_FALSE(read_second_launch_message(bad, arguments, cwd)) << bad;
  }
  // Well formed, but more than a running copy reads.
  const std::string longest =
      second_launch_message({std::string(kMaxSecondLaunchMessage - 30, 'a')}, "");
  // The JSON around a single argument takes 27 characters, so this message is 3 below the limit.
  // The next one exceeds it by 27.
  ASSERT_LE(longest.size(), kMaxSecondLaunchMessage);
  EXPECT_TRUE(read_second_launch_message(longest, arguments, cwd));
  EXPECT_FALSE(read_second_launch_message(
      second_launch_message({std::string(kMaxSecondLaunchMessage, 'a')}, ""), arguments, cwd));
}

}  // namespace
