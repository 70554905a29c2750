/*
 * Runs check_rfc3339 over tables of good and bad date-times. For the bad ones the exact message is
 * compared, which pins down both the part that is blamed and the order in which parts are checked.
 */
#include "updates/rfc3339.h"

#include <gtest/gtest.h>

namespace {

// Covers lower-case separators, long fractions, the largest negative offset, a leap second, and
// February 29 in 2024 and in 2000, a century year that is a leap year.
TEST(Rfc3339, AcceptsDateTimes) {
  for (const char* text :
       {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-05-01T12:30:00.123456789+02:00",
        "2024-02-29T00:00:00-23:59", "2000-02-29T23:59:60Z", "1999-12-31T23:59:59.0Z"}) {
    const auto checked = check_rfc3339(text);
    EXPECT_TRUE(checked) << text << ": " << checked.error();
  }
}

// Most texts break one rule just past its limit, such as hour 24 or second 61. An offset without
// its colon fails as a character, while a one-digit month fails as the month.
TEST(Rfc3339, NamesWhatIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-13-01T00:00:00Z", "the 'month' component could not be parsed"},
      {"2024-00-01T00:00:00Z", "the 'month' component could not be parsed"},
      {"2023-02-29T00:00:00Z", "the 'day' component could not be parsed"},
      {"2100-02-29T00:00:00Z", "the 'day' component could not be parsed"},
      {"2024-04-31T00:00:00Z", "the 'day' component could not be parsed"},
      {"2024-05-01T24:00:00Z", "the 'hour' component could not be parsed"},
      {"2024-05-01T12:60:00Z", "the 'minute' component could not be parsed"},
      {"2024-05-01T12:00:61Z", "the 'second' component could not be parsed"},
      {"2024-05-01T12:00:00.Z", "the 'subsecond' component could not be parsed"},
      {"2024-05-01T12:00:00", "the 'offset hour' component could not be parsed"},
      {"2024-05-01T12:00:00+24:00", "the 'offset hour' component could not be parsed"},
      {"2024-05-01T12:00:00+02:60", "the 'offset minute' component could not be parsed"},
      {"2024-05-01T12:00:00+0200", "a character literal was not valid"},
      {"2024-05-01 12:00:00Z", "a character literal was not valid"},
      {"2024/05/01T12:00:00Z", "a character literal was not valid"},
      {"2024-05-01T12:00:00Z ", "unexpected trailing characters"},
      {"24-05-01T12:00:00Z", "the 'year' component could not be parsed"},
      {"", "the 'year' component could not be parsed"},
      {"2024-5-01T12:00:00Z", "the 'month' component could not be parsed"},
  };
  for (const auto& [text, error] : cases) {
    const auto checked = check_rfc3339(text);
    // Has to stop the test on success, because error() may only be read from a failed result.
    ASSERT_FALSE(checked) << text;
    EXPECT_EQ(checked.error(), error) << text;
  }
}

}  // namespace
