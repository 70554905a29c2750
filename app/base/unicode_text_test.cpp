#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

TEST(LowerCaseText, LowersTheCommonAlphabetsAndKeepsEverythingElse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Program Files (x86)\\World of Warcraft", "c:\\program files (x86)\\world of warcraft"},
      {"TOLMARIN", "tolmarin"},
      {"\xC3\x89QUIPE \xC3\x98RN \xC3\x9F", "\xC3\xA9quipe \xC3\xB8rn \xC3\x9F"},  // ÉQUIPE ØRN ß
      {"\xC3\x97", "\xC3\x97"},                                                    // × stays
      {"\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},                  // ŁÓDŹ
      {"\xC4\xB0", "i"},                                                           // İ
      {"\xC5\xB8", "\xC3\xBF"},                                                    // Ÿ
      {"\xCE\x91\xCE\xA9\xCE\x86", "\xCE\xB1\xCF\x89\xCE\xAC"},                    // ΑΩΆ
      {"\xD0\x9C\xD0\x98\xD0\xA0\xD0\x81", "\xD0\xBC\xD0\xB8\xD1\x80\xD1\x91"},    // МИРЁ
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                            // fullwidth A
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},                    // 日本
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // invalid bytes kept
      {"", ""},
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(lower_case_text(text), lowered) << text;
  EXPECT_TRUE(equal_ignoring_case("Interface\\AddOns", "INTERFACE\\addons"));
  EXPECT_FALSE(equal_ignoring_case("AddOns", "AddOn"));
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \t\r\n1.3.1 \v\f", "1.3.1"},
      {"\xC2\xA0"
       "1.3.1"
       "\xE3\x80\x80",
       "1.3.1"},  // no-break space, ideographic space
      {"\xE2\x80\x83"
       "a b"
       "\xE2\x80\xAF\xC2\x85",
       "a b"},  // em space, narrow nbsp, NEL
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {"x\xFF ", "x\xFF"},
      {" \xE2\x80", "\xE2\x80"},  // a cut-off sequence is kept
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

// What outside text may show in the window and in notifications: nothing that reorders or splits
// what is around it, nothing that is not UTF-8, and no more than its bound.
TEST(DisplayableText, InvisibleControlsAndBadBytesShowAsReplacementsAndLongTextsAreCut) {
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"Arin \u00e9\u4e16 \U0001F600", 100, "Arin \u00e9\u4e16 \U0001F600"},
      {"evil\u202eexe.txt", 100, "evil\uFFFDexe.txt"},
      {"a\u2028b\u2029c\u0085d\u009be\u200ef\u061cg\u2067h", 100,
       "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDg\uFFFDh"},
      {"tab\there\nnext\x7f", 100, "tab\uFFFDhere\uFFFDnext\uFFFD"},
      {"bad \xff\xfe bytes \xC3\x28 \xED\xA0\x80", 100,
       "bad \uFFFD\uFFFD bytes \uFFFD( \uFFFD\uFFFD\uFFFD"},
      {std::string(10, 'x'), 10, std::string(10, 'x')},
      {std::string(12, 'x'), 10, std::string(10, 'x') + "\u2026"},
      {std::string(9, 'x') + "\u00e9\u00e9", 10, std::string(9, 'x') + "\u00e9\u2026"},
  };
  for (const auto& [text, limit, shown] : cases) {
    EXPECT_EQ(displayable_text(text, limit), shown) << text;
  }
}

}  // namespace
