/*
 * Runs the page's commands by name against the fixture's app, with a shell and a site that record
 * what reaches them. The tests check both the answer the page gets and what is left behind:
 * settings, status, events sent, addresses opened and log lines. Commands are called directly on
 * the test's thread, so runs_as_task plays no part here.
 */
#include "shell/window_commands.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/path_text.h"
#include "game/addon_installer.h"
#include "support/sync_fixture.h"

namespace {

class WindowCommands : public SyncFixture {
 protected:
  // Goes through the same lookup as the page would, so a command missing from the table fails the
  // test with "no such command" instead of being called by other means.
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
  // Near misses: wrong case, a trailing space, and names that sound plausible but are not in the
  // table.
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
  // The cases cover a missing argument, one of the wrong type and one of the right type with an
  // unusable value. Null is refused for open_site, whereas set_game_root accepts it and therefore
  // has no null case here.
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
      {"answer_pairing_link", Json{{"replace", true}, {"code", 5}},
       "invalid args `code` for command `answer_pairing_link`: expected a string or null"},
  };
  // The snapshot is compared after all the cases have run, so a refused command that still changed
  // a setting is caught even though its error text was right.
  const Settings before = settings_snapshot(app.state);
  for (const Case& c : cases) {
    const auto result = run(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args.dump();
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(settings_snapshot(app.state), before);
  // Together these show that no refused command got as far as the browser or the network.
  EXPECT_TRUE(shell.opened_urls().empty());
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(WindowCommands, OpenSiteOpensThePageOfTheSiteInUse) {
  // The expected address is built from the test site's own origin, so the command must take the
  // site from the settings in use and not from a fixed address.
  ASSERT_TRUE(run("open_site", Json{{"path", "/journey"}}));
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{site.origin() + "/journey"});
}

TEST_F(WindowCommands, UnpairForgetsTheTokenAndShowsTheUnpairMessage) {
  // Gives the test a token to lose; without it the checks below would hold even if unpairing did
  // nothing.
  pair_with_token("tok-1");
  ASSERT_EQ(run("unpair", Json::object()), Json(nullptr));
  EXPECT_FALSE(settings_snapshot(app.state).token);
  const Status status = status_snapshot(app.state);
  EXPECT_FALSE(status.paired);
  // The message is kept in last_error, although unpairing itself succeeded and answered null.
  EXPECT_EQ(status.last_error, std::string(kUnpairedMessage));
}

// The failure stays beside the button, also for a page made anew, until a page opens.
TEST_F(WindowCommands, AFailedOpenStaysInTheStatusUntilAPageOpens) {
  shell.fail_open_url("no web browser could be started");
  const auto failed = run("open_site", Json{{"path", "/journey"}});
  ASSERT_FALSE(failed);
  // The answer to the call has no prefix, unlike the status text checked next.
  EXPECT_EQ(failed.error(), "no web browser could be started");
  EXPECT_EQ(status_snapshot(app.state).open_site_error,
            "Couldn't open the website: no web browser could be started");
  // The page learns of the failure through the event as well, so the last status event must carry
  // the same text as the stored status.
  EXPECT_EQ(Json::parse(shell.events_named("status").back())["open_site_error"],
            "Couldn't open the website: no web browser could be started");

  shell.fail_open_url("");
  ASSERT_TRUE(run("open_site", Json{{"path", "/journey"}}));
  EXPECT_EQ(status_snapshot(app.state).open_site_error, std::nullopt);
  // One event for the failure and one for its removal.
  EXPECT_EQ(shell.events_named("status").size(), 2u);
  // Nothing changed: nothing to send.
  ASSERT_TRUE(run("open_site", Json{{"path", "/journey"}}));
  EXPECT_EQ(shell.events_named("status").size(), 2u);
}

// A folder without the game is refused with the folder named, and the choice in use stays; a
// client folder the game was installed into but never started in (Wow.exe, nothing else) is one.
TEST_F(WindowCommands, AChosenFolderMustHoldTheGame) {
  const auto wow = dir / "World of Warcraft";
  // A client folder with only WTF in it is enough for the root to be accepted. This first choice
  // also gives the refused cases below a setting to preserve.
  std::filesystem::create_directories(wow / "_classic_" / "WTF");
  ASSERT_TRUE(run("set_game_root", Json{{"path", path_text(wow)}}));

  write_test_file(dir / "fresh" / "World of Warcraft" / "_retail_" / "Wow.exe", "");
  // Has the name of a client folder but neither Wow.exe nor WTF, so the name alone must not be
  // enough.
  std::filesystem::create_directories(dir / "config" / "_retail_" / "Data");
  struct Case {
    std::filesystem::path chosen;
    std::optional<std::filesystem::path> root;  // none: refused
  };
  // The order matters, since each case starts from the setting the previous one left. The refusals
  // come first and must leave the World of Warcraft folder chosen above; the fifth case then moves
  // to the fresh install, choosing the client folder and expecting its parent, and the last moves
  // back.
  const std::vector<Case> cases = {
      {dir / "config", std::nullopt},
      {dir / "config" / "_retail_", std::nullopt},
      {dir / "missing", std::nullopt},
      {"", std::nullopt},
      {dir / "fresh" / "World of Warcraft" / "_retail_", dir / "fresh" / "World of Warcraft"},
      {wow, wow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(path_text(c.chosen));
    // Read again for each case, because an accepted folder changes what a later refusal would have
    // to preserve.
    const auto before = settings_snapshot(app.state).game_root;
    const auto answer = run("set_game_root", Json{{"path", path_text(c.chosen)}});
    if (c.root) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(settings_snapshot(app.state).game_root, path_text(*c.root));
      // The setting alone would not show that the folders were searched again; the status has to
      // name the new root and list at least one game folder.
      EXPECT_EQ(status_snapshot(app.state).game_root, path_text(*c.root));
      EXPECT_FALSE(status_snapshot(app.state).game_dirs.empty());
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "World of Warcraft isn't in " + path_text(c.chosen) +
                                    ". Choose the folder with Wow.exe in it, or the World of "
                                    "Warcraft folder above it.");
      EXPECT_EQ(settings_snapshot(app.state).game_root, before);
    }
  }
  // Null is accepted after a choice and clears it, which is how the player returns to the
  // automatic search.
  ASSERT_TRUE(run("set_game_root", Json{{"path", nullptr}}));
  EXPECT_EQ(status_snapshot(app.state).game_root, std::nullopt);
}

// What the player did is in the log, once, so a report can be followed step by step.
TEST_F(WindowCommands, ThePlayersActionsAreLogged) {
  TempDir log_dir;
  ASSERT_TRUE(open_log(log_dir / "program.log"));
  // A recognisable token, so that the log can be searched for it at the end.
  pair_with_token("secret-token");
  const auto root = dir / "World of Warcraft";
  std::filesystem::create_directories(root / "_retail_" / "Interface");

  ASSERT_TRUE(run("set_game_root", Json{{"path", path_text(root)}}));
  // The same folder a second time: the choice must be logged again, but not the finding of its
  // game folders.
  ASSERT_TRUE(run("set_game_root", Json{{"path", path_text(root)}}));
  ASSERT_TRUE(run("set_game_root", Json{{"path", nullptr}}));
  shell.fail_open_url("no browser");
  ASSERT_FALSE(run("open_site", Json{{"path", "/journey"}}));
  ASSERT_TRUE(run("unpair", Json::object()));
  // Closed before reading, so the file is complete and later log calls cannot add to it.
  close_log();

  const std::string log = read_test_file(log_dir / "program.log");
  const auto count = [&](const std::string& text) {
    std::size_t found = 0;
    // Counts occurrences and not lines. Moving on by one character after each hit would count
    // overlapping matches too, which the texts below do not produce.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  // Each text is paired with its exact count, so both a missing line and a repeated one fail. Zero
  // for the token means that pairing, choosing folders and unpairing leave it out of the log.
  const std::vector<std::pair<std::string, std::size_t>> lines = {
      {"game folder chosen: " + path_text(root), 2},
      {"game folder searched for by itself again", 1},
      // The same folder found again is not news.
      {"game folders found: " + path_text(root / "_retail_"), 1},
      {"add-on " + builtin_addon_version() + " installed in ", 1},
      {"Couldn't open the website: no browser", 1},
      {"the player unpaired", 1},
      {"secret-token", 0},
  };
  for (const auto& [text, times] : lines) EXPECT_EQ(count(text), times) << text << "\n" << log;
}

}  // namespace
