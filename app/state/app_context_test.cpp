#include "state/app_context.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/sync_fixture.h"

namespace {

namespace fs = std::filesystem;

class SettingsSaveReport : public SyncFixture {
 protected:
  ~SettingsSaveReport() override { close_log(); }

  // A file where the settings folder belongs: no save can succeed, even as root.
  void block_the_folder() {
    fs::remove_all(app.settings_file->parent_path());
    write_test_file(app.settings_file->parent_path(), "in the way");
  }
  void unblock_the_folder() { fs::remove(app.settings_file->parent_path()); }

  std::optional<std::string> last_error() const { return status_snapshot(app.state).last_error; }
};

TEST_F(SettingsSaveReport, FailureShownOnceLoggedEachTimeAndClearedByTheNextGoodSave) {
  ASSERT_TRUE(open_log(dir / "logs" / "program.log"));
  change_settings(app, [](Settings& settings) { settings.token = "secret-token"; });
  ASSERT_EQ(load_settings(app.settings_file).token, "secret-token");
  block_the_folder();

  change_settings(app, [](Settings& settings) { settings.token.reset(); });
  const auto shown = last_error();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->starts_with("Couldn't save the settings (")) << *shown;
  EXPECT_EQ(shell.events_named("status").size(), 1u);

  // Still failing: the window is not told again, the log is.
  change_settings(app, [](Settings& settings) { settings.game_root = "/games"; });
  EXPECT_EQ(last_error(), shown);
  EXPECT_EQ(shell.events_named("status").size(), 1u);
  const std::string log = read_test_file(dir / "logs" / "program.log");
  std::size_t lines = 0;
  for (std::size_t at = log.find("Couldn't save the settings file"); at != std::string::npos;
       at = log.find("Couldn't save the settings file", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_EQ(log.find("secret-token"), std::string::npos) << "never the token";

  // The next change saves everything, the unpairing included, and takes the message away.
  unblock_the_folder();
  change_settings(app, [](Settings& settings) { settings.updating = false; });
  EXPECT_EQ(last_error(), std::nullopt);
  EXPECT_EQ(shell.events_named("status").size(), 2u);
  const Settings on_disk = load_settings(app.settings_file);
  EXPECT_EQ(on_disk.token, std::nullopt);
  EXPECT_EQ(on_disk.game_root, "/games");
}

TEST_F(SettingsSaveReport, AGoodSaveLeavesAnotherErrorStanding) {
  block_the_folder();
  change_settings(app, [](Settings& settings) { settings.token = "t"; });
  app.state.with_locked([](AppRecord& record) { record.status.last_error = "Request refused"; });
  unblock_the_folder();
  change_settings(app, [](Settings& settings) { settings.token = "u"; });
  EXPECT_EQ(last_error(), "Request refused");
  EXPECT_EQ(shell.events_named("status").size(), 1u);

  // A later failure is reported afresh.
  block_the_folder();
  change_settings(app, [](Settings& settings) { settings.token = "v"; });
  EXPECT_TRUE(last_error()->starts_with("Couldn't save the settings ("));
  EXPECT_EQ(shell.events_named("status").size(), 2u);
}

}  // namespace
