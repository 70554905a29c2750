#include "shell/window_commands.h"

#include <gtest/gtest.h>

#include "support/sync_fixture.h"

namespace {

class WindowCommands : public SyncFixture {
 protected:
  std::expected<Json, std::string> run(std::string_view name, const Json& args) {
    const WindowCommand* command = find_window_command(name);
    if (!command) return std::unexpected("no such command");
    return command->run(app, args);
  }
};

TEST_F(WindowCommands, OnlyTheirOwnNamesExist) {
  for (const char* name : {"get_status", "pair", "unpair", "sync_now", "set_game_root",
                           "open_site", "check_update", "answer_pairing_link"}) {
    EXPECT_TRUE(find_window_command(name)) << name;
  }
  for (const char* name : {"", "Get_Status", "get_status ", "save_settings", "run_sync"}) {
    EXPECT_FALSE(find_window_command(name)) << name;
  }
}

TEST_F(WindowCommands, BadArgumentsAreRefusedWithTheirTextBeforeAnythingRuns) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"pair", Json::object(), "invalid args `code` for command `pair`: expected a string"},
      {"pair", Json{{"code", 12}}, "invalid args `code` for command `pair`: expected a string"},
      {"set_game_root", Json{{"path", 1}},
       "invalid args `path` for command `set_game_root`: expected a string or null"},
      {"open_site", Json::object(), "invalid args `path` for command `open_site`: expected a string"},
      {"open_site", Json{{"path", nullptr}},
       "invalid args `path` for command `open_site`: expected a string"},
      {"open_site", Json{{"path", "journey"}}, "Not a page on the site"},
      {"open_site", Json{{"path", ""}}, "Not a page on the site"},
      {"answer_pairing_link", Json{{"replace", "yes"}},
       "invalid args `replace` for command `answer_pairing_link`: expected true or false"},
  };
  const Settings before = settings_snapshot(app.state);
  for (const Case& c : cases) {
    const auto result = run(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args.dump();
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(settings_snapshot(app.state), before);
  EXPECT_TRUE(shell.opened_urls().empty());
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(WindowCommands, OpenSiteOpensThePageOfTheSiteInUse) {
  ASSERT_TRUE(run("open_site", Json{{"path", "/journey"}}));
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{site.origin() + "/journey"});
}

TEST_F(WindowCommands, UnpairForgetsTheTokenAndShowsTheUnpairMessage) {
  pair_with_token("tok-1");
  ASSERT_EQ(run("unpair", Json::object()), Json(nullptr));
  EXPECT_FALSE(settings_snapshot(app.state).token);
  const Status status = status_snapshot(app.state);
  EXPECT_FALSE(status.paired);
  EXPECT_EQ(status.last_error, std::string(kUnpairedMessage));
}

}  // namespace
