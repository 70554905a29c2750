/*
 * Checks the text conversions against exact bytes, written as hex escapes so the source file's
 * encoding plays no part. Tables and single cases cover valid text, each kind of malformed
 * sequence, surrogate halves and the way from text to path and back.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Repair, InvalidSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"W\xC3\xB6rld \xE9\xAD\x94", "W\xC3\xB6rld \xE9\xAD\x94"},
      {"\xF0\x9F\x90\x89", "\xF0\x9F\x90\x89"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                   // overlong
      {"\xED\xA0\x80", r + r + r},           // surrogate
      {"\xE9\xAD", r},                       // cut short at the end
      {"\xE9\xAD" "x", r + "x"},             // cut short before ASCII
      {"\xF4\x90\x80\x80", r + r + r + r},   // above U+10FFFF
      {"\x80\x80", r + r},                   // lone continuation bytes
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(repair_utf8(input), expected);
    // Valid text comes back unchanged and invalid text never does, so comparing the two columns
    // gives the expected answer here.
    EXPECT_EQ(is_valid_utf8(input), input == expected);
  }
}

TEST(Utf16ToUtf8, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(utf16_to_utf8(u"W\u00f6rld"), "W\xC3\xB6rld");
  EXPECT_EQ(utf16_to_utf8(u"\U0001F409"), "\xF0\x9F\x90\x89");
  // Only the lone half is replaced; the "b" after it must survive.
  EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
}

TEST(PathText, RoundTripsUtf8AndRepairsTheRest) {
  const std::string name = "/games/World of Warcraft \xE9\xAD\x94";
  EXPECT_EQ(path_text(path_from_text(name)), name);
  // Built from raw bytes, not through path_from_text, so the stray 0xFF reaches path_text's
  // repair.
  EXPECT_EQ(path_text(std::filesystem::path("/games/\xFF")), "/games/\xEF\xBF\xBD");
}

}  // namespace
