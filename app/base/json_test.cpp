/*
 * Checks the JSON parsers' depth limit, the strict parser's reasons for refusing a text, and the
 * size computed for a compact string. The depth cases run each text through both parsers, which
 * must agree on what they accept. The size test compares the count with what the library really
 * writes, so the two cannot drift apart unnoticed.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The innermost value is a number, which opens no level, so the depth is exactly the count of
// braces.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonDepth, DeepInputIsNotJsonForBothParsers) {
  struct Case {
    std::string label;
    std::string text;
    bool accepted;
    std::string reason = "nested deeper than 64 levels";
  };
  // The unclosed arrays get a syntax error because the reason comes from a second parse without a
  // depth limit: it reads 70000 brackets and stops at the end, column 70001.
  const std::vector<Case> cases = {
      {"64 arrays", nested_arrays(64), true},
      {"64 objects", nested_objects(64), true},
      {"65 arrays", nested_arrays(65), false},
      {"65 objects", nested_objects(65), false},
      // The answer that once overflowed the stack, and objects as deep.
      {"70000 arrays", nested_arrays(70'000), false},
      {"70000 objects", nested_objects(70'000), false},
      {"70000 arrays never closed", std::string(70'000, '['), false,
       "not valid JSON at line 1, column 70001"},
      {"deep inside a shallow answer", R"({"token":"t","x":)" + nested_arrays(1'000) + "}", false},
  };
  for (const auto& c : cases) {
    const auto strict = parse_json_strict(c.text);
    EXPECT_EQ(strict.has_value(), c.accepted) << c.label;
    if (!c.accepted) {
      EXPECT_EQ(strict.error(), c.reason) << c.label;
    }
    EXPECT_EQ(parse_json_or_null(c.text).is_null(), !c.accepted) << c.label;
  }
}

TEST(JsonStrict, RefusesWhatTheLibraryWouldLetThrough) {
  // Keys are tracked per object, so the inner "a" does not clash with the outer one.
  EXPECT_EQ(parse_json_strict(R"({"a":1,"b":{"a":2}})").value()["b"]["a"], 2);
  EXPECT_EQ(parse_json_strict(R"({"a":1,"a":2})").error(), "a key appears twice");
  EXPECT_EQ(parse_json_strict("\xEF\xBB\xBF{}").error(), "byte-order mark before JSON");
  EXPECT_EQ(parse_json_strict("{} // note").error(), "not valid JSON at line 1, column 4");
  EXPECT_EQ(parse_json_strict("{} {}").error(), "not valid JSON at line 1, column 4");
  // Where a hand-edited file went wrong: the place the parser stopped, lines and columns from 1.
  EXPECT_EQ(parse_json_strict("").error(), "not valid JSON at line 1, column 1");
  EXPECT_EQ(parse_json_strict("{\n  \"a\": 1,\n}").error(), "not valid JSON at line 3, column 1");
  // The text before the carriage return fills 8 columns, and the parser stops at the return
  // itself, the ninth.
  EXPECT_EQ(parse_json_strict("{\r\n\"a\": tru\r\n}").error(),
            "not valid JSON at line 2, column 9");
  EXPECT_TRUE(parse_json_or_null("{").is_null());
  EXPECT_EQ(parse_json_or_null(R"({"characters":5})")["characters"], 5);
}

}  // namespace

namespace {

// Every byte below 0x20, each escape, the byte 0x7F, and text beyond ASCII: the size known
// beforehand is the size written.
TEST(CompactJsonStringSize, IsTheSizeOfTheWrittenString) {
  std::string every_control_byte;
  // These 32 bytes are written as 174: five short escapes of 2, 27 escapes of 6, and two quotes.
  for (char c = 0; c < 0x20; ++c) every_control_byte += c;
  const std::vector<std::string> texts = {
      "",     "plain",    "quote \" and backslash \\",          every_control_byte,
      "\x7f", "é ü 中 😀", "DB = {\n\t[\"a\"] = \"b\\n\",\r\n}", std::string(3, '\0'),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(compact_json_string_size(text), to_compact_json(Json(text)).size());
  }
}

}  // namespace
