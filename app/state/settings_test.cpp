#include "state/settings.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/log.h"
#include "base/path_text.h"
#include "support/temp_dir.h"

namespace {

struct ParseCase {
  const char* label;
  std::string text;
  std::optional<Settings> expected;  // none: rejected
};

Settings paired(std::string token) {
  Settings settings;
  settings.token = std::move(token);
  settings.autostart_offered = true;
  return settings;
}

TEST(SettingsFile, AcceptsAndRejectsForms) {
  Settings full;
  full.token = "tok";
  full.site = "https://example.test//";
  full.game_root = "/games/World of Warcraft";
  full.autostart_offered = true;
  full.updating = true;

  const std::vector<ParseCase> cases = {
      {"all five keys",
       R"({"token":"tok","site":"https://example.test//","game_root":"/games/World of Warcraft",)"
       R"("autostart_offered":true,"updating":true})",
       full},
      {"keys in another order, surrounding whitespace",
       " \n\t{\"autostart_offered\":true,\"token\":\"abc\"}\r\n ", paired("abc")},
      {"null and missing texts", R"({"token":null,"site":null,"autostart_offered":false})",
       Settings{}},
      {"updating missing means false", R"({"autostart_offered":false})", Settings{}},
      {"unknown keys ignored", R"({"autostart_offered":true,"token":"abc","theme":"dark"})",
       paired("abc")},
      {"empty token is still a token", R"({"token":"","autostart_offered":true})", paired("")},
      // Only a hand-edited file lacks it, and the program that wrote the file made the offer.
      {"autostart_offered missing", R"({"token":"abc"})", paired("abc")},
      {"only a site", R"({"site": "http://127.0.0.1:8080"})", [] {
         Settings settings;
         settings.site = "http://127.0.0.1:8080";
         settings.autostart_offered = true;
         return settings;
       }()},
      {"a key given twice", R"({"token":"a","token":"b","autostart_offered":true})", std::nullopt},
      {"a key twice in a nested object", R"({"autostart_offered":true,"extra":{"x":1,"x":2}})",
       std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"autostart_offered\":true}", std::nullopt},
      {"line comment", "// settings\n{\"autostart_offered\":true}", std::nullopt},
      {"block comment", "{/* c */\"autostart_offered\":true}", std::nullopt},
      {"trailing text", R"({"autostart_offered":true} x)", std::nullopt},
      {"second value", R"({"autostart_offered":true}{})", std::nullopt},
      {"number for token", R"({"token":5,"autostart_offered":true})", std::nullopt},
      {"object for site", R"({"site":{},"autostart_offered":true})", std::nullopt},
      {"array for game_root", R"({"game_root":[],"autostart_offered":true})", std::nullopt},
      {"null flag", R"({"autostart_offered":null})", std::nullopt},
      {"string flag", R"({"autostart_offered":"true"})", std::nullopt},
      {"number for updating", R"({"autostart_offered":true,"updating":0})", std::nullopt},
      {"not an object", R"([{"autostart_offered":true}])", std::nullopt},
      {"empty file", "", std::nullopt},
      {"truncated", R"({"autostart_offered":tr)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse_settings(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(*parsed, *c.expected);
    }
  }
}

TEST(SettingsFile, WritesExactPrettyBytes) {
  Settings settings;
  settings.token = "t\"k\\\n";
  settings.game_root = "C:\\Games\\Wörld of Warcraft 魔兽";
  settings.autostart_offered = true;
  EXPECT_EQ(serialise_settings(settings),
            "{\n"
            "  \"token\": \"t\\\"k\\\\\\n\",\n"
            "  \"site\": null,\n"
            "  \"game_root\": \"C:\\\\Games\\\\Wörld of Warcraft 魔兽\",\n"
            "  \"autostart_offered\": true,\n"
            "  \"updating\": false\n"
            "}");
}

TEST(SettingsFile, SaveThenLoadRoundTripsAndDropsUnknownKeys) {
  TempDir dir;
  const auto file = dir / "nested" / "example.id" / "config.json";
  write_test_file(file, R"({"autostart_offered":true,"token":"abc","theme":"dark"})");

  Settings loaded = load_settings(file);
  EXPECT_EQ(loaded, paired("abc"));
  loaded.site = "https://other.test/";
  save_settings(file, loaded);

  EXPECT_EQ(read_test_file(file), serialise_settings(loaded));
  EXPECT_EQ(load_settings(file), loaded);
}

// Without a file this is a first start; a file that cannot be used was written by a program that
// had already offered autostart, so its defaults must not turn autostart on again.
TEST(SettingsFile, MissingUnreadableOrRejectedGiveDefaults) {
  TempDir dir;
  Settings offered;
  offered.autostart_offered = true;
  EXPECT_EQ(load_settings(std::nullopt), Settings{});
  EXPECT_EQ(load_settings(dir / "absent.json"), Settings{});
  EXPECT_EQ(load_settings(dir.path()), offered);  // a folder, not a file
  write_test_file(dir / "bad-token.json", R"({"token":5})");
  EXPECT_EQ(load_settings(dir / "bad-token.json"), offered);
}

TEST(SettingsFile, UnwritablePathFailsAndChangesNothing) {
  TempDir dir;
  write_test_file(dir / "blocker", "a file where a folder should be");
  EXPECT_FALSE(save_settings(dir / "blocker" / "example.id" / "config.json", paired("x")));
  EXPECT_EQ(read_test_file(dir / "blocker"), "a file where a folder should be");
  EXPECT_TRUE(save_settings(std::nullopt, paired("x")));  // nowhere to save: nothing to fail
}

class RejectedSettings : public ::testing::Test {
 protected:
  ~RejectedSettings() override { close_log(); }
  TempDir dir;
  std::filesystem::path file = dir / "example.id" / "config.json";
  std::filesystem::path rejected = dir / "example.id" / "config.json.rejected";
};

TEST_F(RejectedSettings, KeptBesideTheFileBeforeAnySaveAndTheLogAndWindowSayWhy) {
  ASSERT_TRUE(open_log(dir / "program.log"));
  const std::string hand_edited =
      "{\n  \"site\": \"http://127.0.0.1:8080\",\n  \"token\": \"abc\",\n}";
  write_test_file(file, hand_edited);

  const auto loaded = load_settings_noting_rejection(file);
  EXPECT_FALSE(loaded.settings.token);
  EXPECT_EQ(loaded.rejection,
            "Your settings file couldn't be used (not valid JSON at line 4, column 1), so the app "
            "started with its defaults. Your file is kept as " +
                path_text(rejected) + ".");
  ASSERT_TRUE(save_settings(file, paired("new")));

  EXPECT_EQ(read_test_file(rejected), hand_edited);
  EXPECT_EQ(load_settings_noting_rejection(file).rejection, std::nullopt);
  EXPECT_EQ(load_settings(file), paired("new"));
  const std::string log = read_test_file(dir / "program.log");
  EXPECT_NE(log.find("Rejected the settings file " + path_text(file) +
                     " (not valid JSON at line 4, column 1); using the defaults. Kept it as " +
                     path_text(rejected)),
            std::string::npos)
      << log;
}

// Valid, but padded past what the program reads: rejected like any other, and kept.
TEST_F(RejectedSettings, AFileTooLargeToReadIsKeptToo) {
  const std::string padded =
      serialise_settings(paired("abc")) + std::string(kSmallFileLimit, ' ');
  write_test_file(file, padded);
  EXPECT_FALSE(load_settings(file).token);
  ASSERT_TRUE(save_settings(file, paired("new")));
  EXPECT_EQ(read_test_file(rejected), padded);
}

TEST_F(RejectedSettings, OnlyTheLastRejectedFileIsKeptAndGoodFilesAreNot) {
  write_test_file(file, "first, not JSON");
  (void)load_settings(file);
  write_test_file(file, "{\"autostart_offered\": 1}");
  (void)load_settings(file);
  EXPECT_EQ(read_test_file(rejected), "{\"autostart_offered\": 1}");

  write_test_file(file, serialise_settings(paired("ok")));
  (void)load_settings(file);
  EXPECT_EQ(read_test_file(rejected), "{\"autostart_offered\": 1}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 2);
}

}  // namespace
