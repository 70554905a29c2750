// The settings file on Windows: where it lives, and the token kept with DPAPI.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/json.h"
#include "base/windows_text_win.h"
#include "state/settings.h"
#include "state/token_protection.h"
#include "support/temp_dir.h"

namespace {

Settings paired(std::string token) {
  Settings settings;
  settings.token = std::move(token);
  settings.autostart_offered = true;
  return settings;
}

std::string stored_token(const std::filesystem::path& file) {
  return parse_json_strict(read_test_file(file))->at("token").get<std::string>();
}

TEST(SettingsLocation, RoamingAppDataThenIdentifierThenConfigJson) {
  wchar_t appdata[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
  const auto file = settings_file_path();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, std::filesystem::path(appdata) / "example.tolmarin.dezezaviv" / "config.json");
}

TEST(TokenProtection, TheFileHoldsOnlyTheProtectedFormAndReadsBack) {
  TempDir dir;
  const auto file = dir / "example.id" / "config.json";
  for (const std::string token : {"s3cret-t\xC3\xB6ken", ""}) {
    Settings settings = paired(token);
    settings.site = "https://other.test/";
    settings.game_root = "C:\\Games\\World of Warcraft";
    save_settings(file, settings);
    const std::string stored = stored_token(file);
    EXPECT_TRUE(stored.starts_with("dpapi:")) << stored;
    if (!token.empty()) {
      EXPECT_EQ(read_test_file(file).find(token), std::string::npos);
    }
    EXPECT_EQ(load_settings(file), settings) << token;
  }
  // Nothing but the file is left behind by the atomic replace.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(TokenProtection, PlainOlderTokenIsReadAndProtectedAtTheNextSave) {
  TempDir dir;
  const auto file = dir / "config.json";
  write_test_file(file, R"({"token":"plain-older","autostart_offered":true,"extra":1})");
  const Settings loaded = load_settings(file);
  EXPECT_EQ(loaded, paired("plain-older"));
  save_settings(file, loaded);
  EXPECT_TRUE(stored_token(file).starts_with("dpapi:"));
  EXPECT_EQ(read_test_file(file).find("plain-older"), std::string::npos);
  EXPECT_EQ(read_test_file(file).find("extra"), std::string::npos);
  EXPECT_EQ(load_settings(file), paired("plain-older"));
}

TEST(TokenProtection, AnUnreadableProtectedValueMeansNoToken) {
  const std::string good = protect_token("abc");
  const std::string tampered = good.substr(0, good.size() - 8) + "AAAAAAA=";
  for (const std::string& stored : {std::string("dpapi:"), std::string("dpapi:not base64!"),
                                    std::string("dpapi:QUJD"), tampered}) {
    EXPECT_EQ(unprotect_token(stored), std::nullopt) << stored;
  }
  EXPECT_EQ(unprotect_token(good), "abc");

  // The rest of the file still counts: only the pairing is gone.
  TempDir dir;
  const auto file = dir / "config.json";
  write_test_file(file,
                  R"({"token":"dpapi:QUJD","site":"https://s.test","autostart_offered":true})");
  Settings expected;
  expected.site = "https://s.test";
  expected.autostart_offered = true;
  EXPECT_EQ(load_settings(file), expected);
}

}  // namespace
