// The window's commands through the real bridge: the real window, page and bridge script, with
// JavaScript run in the page the way the page's own script calls the program.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "desktop/in_process_window_platform.h"
#include "desktop/page_driver.h"
#include "shell/desktop.h"
#include "shell/linux/window/main_window.h"
#include "shell/window_commands.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace {

// One desktop, one page and one fake site serve all the tests here, so settings and pairing carry
// over from one test to the next. A test that needs a pairing makes its own, and one that changes
// a setting the others rely on has to put it back.
class BridgeTest : public ::testing::Test {
 protected:
  // The order matters. The environment comes first so that paths fall under the temporary home,
  // then the site, because its origin goes into the settings, then the settings file, and last the
  // desktop that is given that file.
  static void SetUpTestSuite() {
    s_home = new TempDir();
    // Where these are set they take precedence over HOME, and the test would touch the folders of
    // whoever runs it.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      ::unsetenv(variable);
    }
    ::setenv("HOME", s_home->path().c_str(), 1);
    s_site = new FakeSite();
    s_game = s_home->path() / "Games" / "World of Warcraft";
    std::filesystem::create_directories(s_game / "_retail_" / "Interface");

    const auto settings_file =
        s_home->path() / ".config" / "example.tolmarin.dezezaviv" / "config.json";
    Settings settings;
    settings.site = s_site->origin() + "/";
    settings.game_root = s_game.string();
    settings.autostart_offered = true;
    save_settings(settings_file, settings);

    s_platform = new InProcessWindowPlatform();
    s_desktop = new Desktop(*s_platform, make_http_client(), {settings_file, std::nullopt});
    ASSERT_TRUE(s_desktop->start({"desktop_tests", "--minimized"}));
    // The page exists only once the window is wanted.
    s_desktop->window()->show();
    // The page has loaded and rendered its first status once the version line is filled.
    ASSERT_TRUE(spin_until([] { return page_text("version") != ""; }));
  }

  // The desktop was built on a reference to the platform, so it is deleted first. The site and the
  // home folder outlive both.
  static void TearDownTestSuite() {
    delete s_desktop;
    delete s_platform;
    // The window's unmapping reaches the display only when the main loop runs again.
    spin_until([] { return false; }, std::chrono::milliseconds(200));
    delete s_site;
    delete s_home;
  }

  // Needs the window to have been shown, as there is no page earlier. A script error comes back in
  // the answer and does not fail the test by itself, so callers check `ok`.
  static PageAnswer page(const std::string& expression) {
    return run_in_page(static_cast<WebKitMainWindow*>(s_desktop->window())->web_view(), expression);
  }

  // An empty string stands for an empty element, but also for a script error or a value that is no
  // string. Waiting for non-empty text therefore also waits out a page that is not ready.
  static std::string page_text(const std::string& id) {
    const auto answer = page("document.getElementById('" + id + "').textContent");
    return answer.ok && answer.value.is_string() ? answer.value.get<std::string>() : "";
  }

  static bool page_hidden(const std::string& id) {
    return page("document.getElementById('" + id + "').hidden").value == true;
  }

  // Reads the file again on each call, so the tests see what was stored on disk and not what the
  // program holds in memory.
  static Settings saved_settings() { return load_settings(s_desktop->app().settings_file); }

  static inline TempDir* s_home = nullptr;
  static inline FakeSite* s_site = nullptr;
  static inline std::filesystem::path s_game;
  static inline InProcessWindowPlatform* s_platform = nullptr;
  static inline Desktop* s_desktop = nullptr;
};

TEST_F(BridgeTest, GetStatusIsTheStatusRecord) {
  const auto answer = page("window.dezezaviv.invoke('get_status')");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, status_to_json(status_snapshot(s_desktop->app().state)));
  // The settings were saved with a slash after the origin; the record gives the origin without it.
  EXPECT_EQ(answer.value["site"], s_site->origin());
  // A fixed literal, so it has to change together with the program's version.
  EXPECT_EQ(answer.value["app_version"], "0.3.3");
}

// Trimming takes the outer spaces and keeps the inner one: '  AB12 CD  ' is claimed as "AB12 CD".
TEST_F(BridgeTest, PairTrimsTheCodeThenUnpairShowsItsMessage) {
  s_site->set_handler([](const RecordedRequest& request) {
    const Json body = Json::parse(request.body);
    if (body["action"] == "claim") return FakeReply{200, R"({"token":"tok-1"})"};
    return FakeReply{200, R"({"characters":0})"};
  });
  const auto paired = page("window.dezezaviv.invoke('pair', {code: '  AB12 CD  '})");
  ASSERT_TRUE(paired.ok) << paired.error;
  EXPECT_EQ(paired.value, nullptr);
  // front() is the oldest request the site holds, so this also requires that the claim came before
  // any other request.
  const auto claim = Json::parse(s_site->requests().front().body);
  EXPECT_EQ(claim, Json::parse(R"({"action":"claim","pairCode":"AB12 CD"})"));
  EXPECT_EQ(saved_settings().token, "tok-1");
  // The status event reached the page's own view.
  EXPECT_TRUE(spin_until([] { return !page_hidden("paired") && page_hidden("unpaired"); }));

  const auto unpaired = page("window.dezezaviv.invoke('unpair')");
  ASSERT_TRUE(unpaired.ok) << unpaired.error;
  EXPECT_FALSE(saved_settings().token);
  EXPECT_TRUE(spin_until(
      [] { return page_hidden("paired") && page_text("error") == std::string(kUnpairedMessage); }));
}

TEST_F(BridgeTest, SyncNowAddsUpWhatTheSiteTook) {
  s_site->set_handler([](const RecordedRequest& request) {
    const Json body = Json::parse(request.body);
    if (body["action"] == "claim") return FakeReply{200, R"({"token":"tok-2"})"};
    if (body["action"] == "upload") {
      // The two files get different counts, 2 for "A = 1" and 1 for the other, so a total of 3 can
      // come only from adding both replies.
      return FakeReply{200, body["lua"] == "A = 1" ? R"({"characters":2})" : R"({"characters":1})"};
    }
    return FakeReply{200, "{}"};
  });
  const auto accounts = s_game / "_retail_" / "WTF" / "Account";
  // Written by the game a while before the pairing: settled, so no cycle waits for them.
  for (const auto& [account, text] : {std::pair{"ONE", "A = 1"}, std::pair{"TWO", "B = 2"}}) {
    const auto file = accounts / account / "SavedVariables" / "DadideviViradorozSync.lua";
    write_test_file(file, text);
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  }
  ASSERT_TRUE(page("window.dezezaviv.invoke('pair', {code: 'X'})").ok);

  const auto synced = page("window.dezezaviv.invoke('sync_now')");
  ASSERT_TRUE(synced.ok) << synced.error;
  EXPECT_EQ(synced.value, (Json{{"characters", 3}, {"files_sent", 2}, {"files_found", 2}}));
  // Just the start of the line is compared, which leaves the page free to add text after it.
  EXPECT_TRUE(spin_until(
      [] { return page_text("last-sync").starts_with("Sent 3 characters from 2 files"); }));
}

TEST_F(BridgeTest, SetGameRootStoresTheInstallForAFlavourFolderAndNullClearsIt) {
  const std::string flavour = (s_game / "_retail_").string();
  // dump() quotes and escapes the path, which makes it a valid JavaScript string literal inside
  // the expression.
  const auto chosen =
      page("window.dezezaviv.invoke('set_game_root', {path: " + Json(flavour).dump() + "})");
  ASSERT_TRUE(chosen.ok) << chosen.error;
  // The folder passed in was `_retail_`, yet its parent is what gets stored. The addon still lands
  // inside `_retail_`.
  EXPECT_EQ(saved_settings().game_root, s_game.string());
  EXPECT_TRUE(std::filesystem::exists(s_game / "_retail_" / "Interface" / "AddOns" /
                                      "DadideviViradorozSync" / "DadideviViradorozSync.toc"));

  ASSERT_TRUE(page("window.dezezaviv.invoke('set_game_root', {path: null})").ok);
  EXPECT_FALSE(saved_settings().game_root);
  // Puts the game folder back after the null cleared it, because the settings are shared with the
  // other tests.
  ASSERT_TRUE(
      page("window.dezezaviv.invoke('set_game_root', {path: " + Json(flavour).dump() + "})").ok);
}

// Covers bad arguments to a known command, names the bridge does not allow, a dialog request that
// is not for a folder, and raw messages posted past the bridge script. Comparing the whole
// settings before and after shows that no refusal changed what is stored.
TEST_F(BridgeTest, RefusedCallsHaveNoEffect) {
  const Settings before = saved_settings();
  struct Refusal {
    const char* call;
    const char* error;
  };
  const std::vector<Refusal> refusals = {
      {"window.dezezaviv.invoke('open_site', {path: 'journey'})", "Not a page on the site"},
      {"window.dezezaviv.invoke('open_site', {path: ''})", "Not a page on the site"},
      {"window.dezezaviv.invoke('save_settings', {})", "not allowed: save_settings"},
      {"window.dezezaviv.invoke('run_sync')", "not allowed: run_sync"},
      {"window.dezezaviv.dialog.open({title: 'any file'})",
       "not allowed: only a folder can be chosen"},
      {"window.webkit.messageHandlers.dezezaviv.postMessage({kind: 'opener', url: "
       "'https://x.test'})",
       "not allowed: opener"},
      {"window.webkit.messageHandlers.dezezaviv.postMessage('get_status')",
       "not allowed: malformed bridge message"},
  };
  for (const auto& refusal : refusals) {
    const auto answer = page(refusal.call);
    EXPECT_FALSE(answer.ok) << refusal.call;
    // The expected text may sit anywhere in the error, so wording around it does not break the
    // test.
    EXPECT_NE(answer.error.find(refusal.error), std::string::npos)
        << refusal.call << " → " << answer.error;
  }
  EXPECT_EQ(saved_settings(), before);
}

TEST_F(BridgeTest, AutostartSwitchWritesAndRemovesTheEntry) {
  // The entry is expected under the temporary home's .config, which holds because the suite unset
  // XDG_CONFIG_HOME.
  const auto entry = s_home->path() / ".config" / "autostart" / "tolmarin-dezezaviv.desktop";
  ASSERT_TRUE(page("window.dezezaviv.autostart.enable()").ok);
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(page("window.dezezaviv.autostart.isEnabled()").value, true);
  ASSERT_TRUE(page("window.dezezaviv.autostart.disable()").ok);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(page("window.dezezaviv.autostart.isEnabled()").value, false);
}

TEST_F(BridgeTest, ALinkWhilePairedClaimsNothingUntilThePageSaysReplace) {
  s_site->set_handler([](const RecordedRequest& request) {
    const Json body = Json::parse(request.body);
    if (body["action"] == "claim") {
      // The token repeats the code, so the stored token tells which code was claimed: OWN gives
      // "tok-OWN".
      return FakeReply{200, Json{{"token", "tok-" + body["pairCode"].get<std::string>()}}.dump()};
    }
    return FakeReply{200, R"({"characters":0})"};
  });
  // Lists the claimed codes in the order the site recorded them and leaves out other requests,
  // such as uploads.
  const auto claimed = [] {
    std::vector<std::string> codes;
    for (const auto& request : s_site->requests()) {
      const Json body = Json::parse(request.body);
      if (body["action"] == "claim") codes.push_back(body["pairCode"].get<std::string>());
    }
    return codes;
  };
  const auto asking = [] {
    return page("document.getElementById('link-dialog').open").value == true;
  };
  // The `, null` makes the expression yield null in place of the undefined that click() returns. A
  // failed ASSERT leaves just this lambda, not the whole test.
  const auto answer = [](const std::string& button) {
    ASSERT_TRUE(
        page("document.querySelector('#link-dialog button[value=" + button + "]').click(), null")
            .ok);
  };
  ASSERT_TRUE(page("window.dezezaviv.invoke('pair', {code: 'OWN'})").ok);
  // Claims made up to here, the one for OWN included, are the baseline; later checks look at what
  // was added after it.
  const auto claims_before = claimed().size();

  s_desktop->handle_later_start({"desktop_tests", "dadideviviradoroz://pair?code=KEEP"});
  ASSERT_TRUE(spin_until(asking));
  answer("keep");
  // The click returns before its effect is certain to have reached the program, so the test waits
  // for the waiting link to clear before it checks that nothing was claimed.
  EXPECT_TRUE(
      spin_until([] { return !status_snapshot(s_desktop->app().state).pairing_link_waiting; }));
  EXPECT_FALSE(asking());
  EXPECT_EQ(claimed().size(), claims_before);
  EXPECT_EQ(saved_settings().token, "tok-OWN");

  // Two links arrive before an answer. The later one takes the place of the earlier, and neither
  // is claimed while the dialog is open.
  s_desktop->handle_later_start({"desktop_tests", "dadideviviradoroz://pair?code=EARLIER"});
  s_desktop->handle_later_start({"desktop_tests", "dadideviviradoroz://pair?code=LATEST"});
  ASSERT_TRUE(spin_until(asking));
  EXPECT_EQ(claimed().size(), claims_before);
  answer("replace");
  EXPECT_TRUE(spin_until([] { return saved_settings().token == "tok-LATEST"; }));
  const auto claims = claimed();
  // Skipping the first claims_before entries leaves the new claims, which must be exactly LATEST;
  // a claim for EARLIER or a second one for LATEST would fail here.
  EXPECT_EQ(std::vector<std::string>(claims.begin() + claims_before, claims.end()),
            std::vector<std::string>{"LATEST"});
  EXPECT_TRUE(spin_until([&] { return !asking() && !page_hidden("paired"); }));
}

}  // namespace
