#include "base/form_urlencoded.h"

#include <gtest/gtest.h>

#include "base/percent_encoding.h"

namespace {

TEST(FormUrlencoded, ParsesPairsAsTheFormEncodingReadsThem) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, FormPairs>> cases = {
      {"", {}},
      {"&&&", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},  // empty pieces are skipped
      {"a", {{"a", ""}}},                        // no "=": empty value
      {"=", {{"", ""}}},
      {"a=b=c", {{"a", "b=c"}}},                   // split at the first "=" only
      {"a+b=c+d", {{"a b", "c d"}}},               // "+" is a space
      {"a%2Bb=%20%3D%26", {{"a+b", " =&"}}},       // escapes are decoded after "+"
      {"%=%4=%zz=%41", {{"%", "%4=%zz=A"}}},       // broken escapes stay as they are
      {"n=%C3%A9%FF", {{"n", "\xC3\xA9" + r}}},    // invalid UTF-8 becomes U+FFFD
      {"n=%EF%BB%BFx", {{"n", "\xEF\xBB\xBFx"}}},  // a byte-order mark is kept
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(parse_form_urlencoded(input), expected) << input;
  }
}

TEST(FormUrlencoded, SerialisesWithTheFormSetAndPlusForSpace) {
  EXPECT_EQ(serialize_form_urlencoded({}), "");
  EXPECT_EQ(serialize_form_urlencoded({{"a b", "c+d"}, {"", ""}, {"*-._", "!'()~\xC3\xA9"}}),
            "a+b=c%2Bd&=&*-._=%21%27%28%29%7E%C3%A9");
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%41%4a%4A", "AJJ"},          {"%", "%"},      {"%4", "%4"}, {"%%41", "%A"}, {"%g1", "%g1"},
      {"%00", std::string(1, '\0')}, {"%FF", "\xFF"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode(input), expected) << input;
}

}  // namespace
