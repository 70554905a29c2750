#include "game/valve_key_values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyValues, SteamsLibraryFoldersWithCommentsConditionsAndEscapes) {
  const std::string text =
      "// written by Steam\n"
      "\"libraryfolders\"\r\n{\r\n"
      "\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\r\n"
      "\t\t\"apps\"\r\n\t\t{\r\n\t\t\t\"730\"\t\t\"123\"\r\n\t\t}\r\n\t}\r\n"
      "\t\"1\" { \"Path\" \"D:\\\\Steam \\\"Library\\\"\" [$WIN32] }\r\n"
      "\tcontentstatsid -42\n"
      "}\n";
  const auto entries = parse_key_values(text);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  const KeyValue& top = entries->front();
  EXPECT_TRUE(top.section);
  ASSERT_EQ(top.entries.size(), 3u);
  ASSERT_TRUE(top.find("0") && top.find("0")->find("path"));
  EXPECT_EQ(top.find("0")->find("path")->value, "/home/me/.local/share/Steam");
  EXPECT_EQ(top.find("0")->find("apps")->find("730")->value, "123");
  EXPECT_EQ(top.find("1")->find("path")->value, "D:\\Steam \"Library\"");
  EXPECT_EQ(top.find("ContentStatsID")->value, "-42");
  EXPECT_EQ(top.find("2"), nullptr);
}

TEST(KeyValues, BrokenTextIsRefusedWithWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"a\" { \"b\" \"c\"", "a section is not closed"},
      {"\"a\" \"b\" }", "a '}' closes no section"},
      {"\"a\" \"unclosed", "a quoted string is not closed"},
      {"\"a\"", "a key has no value"},
      {"{ \"a\" \"b\" }", "a brace stands where a key or value belongs"},
      {std::string(10'000, '{'), "a brace stands where a key or value belongs"},
      {[] {
         std::string deep;
         for (int i = 0; i < 10'000; ++i) deep += "a {";
         return deep;
       }(),
       "sections are nested too deeply"},
  };
  for (const auto& [text, why] : cases) {
    const auto entries = parse_key_values(text);
    ASSERT_FALSE(entries) << text.substr(0, 40);
    EXPECT_TRUE(entries.error().starts_with(why)) << entries.error();
  }
  EXPECT_TRUE(parse_key_values("")->empty());
}

}  // namespace
