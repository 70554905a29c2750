/*
 * Runs the start-up steps against a fake shell and a real settings file in a temporary folder,
 * then looks at the file, the status and the number of times autostart was switched on.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace {

// The context is built from the members above it, so it has to stay last: members are initialised
// in the order they are declared.
struct StartupFixture : ::testing::Test {
  TempDir dir;
  FakeShell shell;
  FakeClock clock;
  TaskRunner tasks;
  std::unique_ptr<HttpClient> http = make_http_client();
  AppContext app{AppState(), shell, *http, clock, tasks, dir / "id" / "config.json"};
};

TEST_F(StartupFixture, FirstStartWritesFileAndOffersAutostartOnce) {
  EXPECT_FALSE(load_startup_state(app, "1.2.0"));
  offer_autostart_once(app);
  // The load saves only after an update, so this file comes from recording the offer.
  EXPECT_EQ(read_test_file(*app.settings_file),
            "{\n  \"token\": null,\n  \"site\": null,\n  \"game_root\": null,\n"
            "  \"autostart_offered\": true,\n  \"updating\": false\n}");
  EXPECT_EQ(shell.autostart_enables(), 1);

  // The second start leaves autostart as the user set it.
  AppContext second{AppState(), shell, *http, clock, tasks, app.settings_file};
  load_startup_state(second, "1.2.0");
  offer_autostart_once(second);
  // The second context starts with a new state and shares just the file, so the count stays at 1
  // only if the flag was read back from disk.
  EXPECT_EQ(shell.autostart_enables(), 1);
}

// Reads the file again, not the state, since the next start sees only what was saved.
TEST_F(StartupFixture, FailedAutostartIsStillRecordedAsOffered) {
  shell.fail_autostart("no session");
  load_startup_state(app, "1.2.0");
  offer_autostart_once(app);
  EXPECT_TRUE(load_settings(app.settings_file).autostart_offered);
}

// The player may have switched autostart off since the file was written: a file that cannot be
// used turns nothing on, and the window names it.
TEST_F(StartupFixture, ARejectedFileTurnsNothingOnAndTheStatusNamesIt) {
  // The comma before the closing brace makes this invalid JSON. Its "autostart_offered" is false,
  // yet the offer must not be made.
  write_test_file(*app.settings_file, R"({"token":"abc","autostart_offered":false,})");
  load_startup_state(app, "1.2.0");
  offer_autostart_once(app);
  EXPECT_EQ(shell.autostart_enables(), 0);
  const Status status = status_snapshot(app.state);
  EXPECT_FALSE(status.paired);
  ASSERT_TRUE(status.settings_rejection);
  EXPECT_NE(status.settings_rejection->find(path_text(rejected_settings_path(*app.settings_file))),
            std::string::npos);
}

// Were the flag left on disk, each later start would count as following an update and keep its
// window hidden.
TEST_F(StartupFixture, UpdatingFlagIsClearedOnDiskAtOnce) {
  write_test_file(*app.settings_file,
                  R"({"token":"abc","autostart_offered":true,"updating":true})");
  EXPECT_TRUE(load_startup_state(app, "1.2.0"));
  EXPECT_FALSE(load_settings(app.settings_file).updating);
  // Clearing the flag rewrites the file, so the token must come through it.
  EXPECT_EQ(load_settings(app.settings_file).token, "abc");
  const Status status = status_snapshot(app.state);
  EXPECT_TRUE(status.paired);
  EXPECT_EQ(status.addon_version, "1.2.0");
  EXPECT_TRUE(shell.events().empty());  // the fill sends nothing
}

// The argument must match in full and in case, at any position. Each list is tried again as a
// start after an update, which hides the window whatever the arguments are.
TEST(ShowWindowAtStart, OnlyExactMinimizedOrAnUpdateKeepsItHidden) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"/usr/bin/app"}, true},
      {{"/usr/bin/app", "--minimized"}, false},
      {{"/usr/bin/app", "x", "--minimized"}, false},
      {{"/usr/bin/app", "--minimized=1"}, true},
      {{"/usr/bin/app", "-minimized"}, true},
      {{"/usr/bin/app", "--Minimized"}, true},
  };
  for (const auto& [arguments, shown] : cases) {
    EXPECT_EQ(show_window_at_start(arguments, false), shown) << arguments.back();
    EXPECT_FALSE(show_window_at_start(arguments, true));
  }
}

}  // namespace
