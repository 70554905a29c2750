#include "state/status.h"

#include <gtest/gtest.h>

#include "state/events.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace {

TEST(StatusJson, FreshStatusHasEveryKeyInOrder) {
  Status status;
  status.site = "https://tolmarin.example";
  status.addon_version = "1.2.0";
  status.app_version = "0.3.3";
  EXPECT_EQ(status_json(status),
            R"({"paired":false,"site":"https://tolmarin.example","game_dirs":[],"game_root":null,)"
            R"("last_sync":null,"last_sync_at":null,"last_error":null,"addon_version":"1.2.0","app_version":"0.3.3",)"
            R"("update":null,"update_at":null,"pairing_link_waiting":false,)"
            R"("pairing_link_code":null,"refused_uploads":[],)"
            R"("pairing_error":null,"open_site_error":null,"settings_rejection":null})");
}

TEST(StatusJson, EscapesOutsideTextsAndWritesEveryField) {
  Status status;
  status.paired = true;
  status.site = "http://127.0.0.1:8080";
  status.game_dirs = {
      {"/games/W\"o\\W\t\x01", "_retail_\u2028\xff", "1.2.0", 2, std::nullopt},
      {"/games/Wow", "", std::nullopt, 0, "Couldn't create /games/Wow/Interface\n"},
  };
  status.last_sync = "Sent 1 character";
  status.last_sync_at = 1700000000;
  status.last_error = "Site said \"no\"\n\\ok\u202e";
  status.addon_version = "1.2.0";
  status.app_version = "0.3.3";
  status.update = "Updating to 0.3.4\u2026";
  status.update_at = 18446744073709551615ULL;
  status.pairing_link_waiting = true;
  status.pairing_link_code = "ABCD 2345";
  status.refused_uploads = {"Account \"A\u0085\": too large"};
  status.pairing_error = "Bad code";
  status.open_site_error = "No browser";
  status.game_root = "/games";
  status.settings_rejection = "Kept";
  EXPECT_EQ(status_json(status),
            R"({"paired":true,"site":"http://127.0.0.1:8080","game_dirs":[)"
            R"({"path":"/games/W\"o\\W\t\u0001","name":"_retail_)" "\uFFFD\uFFFD"
            R"(","addon":"1.2.0","accounts":2,"addon_problem":null},)"
            R"({"path":"/games/Wow","name":"","addon":null,"accounts":0,"addon_problem":)"
            R"("Couldn't create /games/Wow/Interface)" "\uFFFD" R"("}],"game_root":"/games",)"
            R"("last_sync":"Sent 1 character","last_sync_at":1700000000,)"
            // Lines for the player lose what would split or reorder them; paths stay as they are.
            R"("last_error":"Site said \"no\")" "\uFFFD" R"(\\ok)" "\uFFFD"
            R"(","addon_version":"1.2.0","app_version":"0.3.3",)"
            "\"update\":\"Updating to 0.3.4\u2026\",\"update_at\":18446744073709551615,"
            R"("pairing_link_waiting":true,"pairing_link_code":"ABCD 2345",)"
            R"("refused_uploads":["Account \"A)" "\uFFFD" R"(\": too large"],)"
            R"("pairing_error":"Bad code","open_site_error":"No browser","settings_rejection":"Kept"})");
}

TEST(StatusJson, FolderPathWithInvalidBytesBecomesReplacementCharacter) {
  Status status;
  status.game_dirs = {
      {std::filesystem::path("/games/bad\xFF" "name"), "", std::nullopt, 1, std::nullopt}};
  EXPECT_NE(status_json(status).find(R"("path":"/games/bad)" "\xEF\xBF\xBD" R"(name")"),
            std::string::npos);
}

TEST(StartupFill, PairedFromTokenSiteTrimmedNothingElse) {
  AppState state;
  state.with_locked([](AppRecord& record) {
    record.settings.token = "tok";
    record.settings.site = "https://example.test///";
    record.status.last_error = "left over";
  });
  fill_startup_status(state, "1.2.0");

  Status expected;
  expected.paired = true;
  expected.site = "https://example.test";
  expected.addon_version = "1.2.0";
  expected.app_version = "0.3.3";
  EXPECT_EQ(status_snapshot(state), expected);
}

TEST(Events, StatusAndPairedPayloads) {
  AppState state;
  FakeShell shell;
  fill_startup_status(state, "1.2.0");
  emit_status(state, shell);
  emit_paired(shell, std::nullopt);
  emit_paired(shell, "Code \"X\" expired");

  const auto events = shell.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "status");
  EXPECT_EQ(events[0].payload, status_json(status_snapshot(state)));
  EXPECT_EQ(events[1].name, "paired");
  EXPECT_EQ(events[1].payload, "null");
  EXPECT_EQ(events[2].payload, R"("Code \"X\" expired")");
}

}  // namespace
