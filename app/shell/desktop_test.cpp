// The desktop written once, against a fake OS: the start-up order, the page bridge's routing and
// later starts. The same tests run on Linux and under Wine.
#include "shell/desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/path_text.h"
#include "support/fake_desktop_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// The site is never reached here: every request fails at once, as without a network.
class OfflineHttpClient final : public HttpClient {
 public:
  std::expected<HttpResponse, HttpFailure> send(const HttpRequest&) override {
    return std::unexpected(HttpFailure{HttpFailureKind::cannot_connect, "offline"});
  }
};

template <typename Condition>
bool wait_until(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() {
    std::filesystem::create_directories(m_game / "Interface");
    Settings settings;
    settings.game_root = path_text(m_game);
    settings.autostart_offered = true;
    save_settings(m_settings_file, settings);
  }

  Desktop& make_desktop() {
    m_desktop = std::make_unique<Desktop>(
        m_platform, std::make_unique<OfflineHttpClient>(), DesktopFiles{m_settings_file, {}},
        [] { return std::vector<InstallRootSource>{}; });
    return *m_desktop;
  }

  // The steps that reached the OS, leaving out the events the background work sends the window.
  std::vector<std::string> os_steps() const {
    std::vector<std::string> steps;
    for (auto& step : m_platform.steps()) {
      if (!step.starts_with("event ")) steps.push_back(step);
    }
    return steps;
  }

  bool addon_installed() const {
    return std::filesystem::exists(m_game / "Interface" / "AddOns" / "DadideviViradorozSync" /
                                   "DadideviViradorozSync.toc");
  }

  // A bridge call answered through a reply that records what it was given. The fake OS runs UI
  // work on whichever thread asks, so a task's answer arrives on the task's thread: `value` is
  // written before `answered` is set, and read only once `answered` is seen.
  struct Answer {
    std::atomic<bool> answered = false;
    std::expected<std::string, std::string> value = std::unexpected("");
    std::thread::id thread;  // where the answer was given
  };
  std::shared_ptr<Answer> call(const Json& message) {
    auto answer = std::make_shared<Answer>();
    m_desktop->answer_bridge(message, std::make_unique<BridgeReply>([answer](auto given) {
                               answer->value = std::move(given);
                               answer->thread = std::this_thread::get_id();
                               answer->answered = true;
                             }));
    return answer;
  }

  TempDir m_dir;
  std::filesystem::path m_game = m_dir / "World of Warcraft" / "_retail_";
  std::filesystem::path m_settings_file = m_dir / "config" / "config.json";
  FakeDesktopPlatform m_platform;
  std::unique_ptr<Desktop> m_desktop;
};

TEST_F(DesktopTest, StartsInOrderWithTheBackgroundWorkLast) {
  Settings first_start;  // autostart not yet offered
  save_settings(m_settings_file, first_start);
  ASSERT_TRUE(make_desktop().start({"program"}));
  const auto steps = os_steps();
  const std::vector<std::string> expected = {"create_window", "enable_autostart",
                                             "register_link_scheme", "create_tray", "show"};
  ASSERT_GE(steps.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + expected.size()), expected);
  EXPECT_TRUE(load_settings(m_settings_file).autostart_offered);
}

TEST_F(DesktopTest, TheBackgroundWorkFindsTheChosenGameFolder) {
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  EXPECT_TRUE(wait_until([&] { return addon_installed(); }));
  EXPECT_TRUE(wait_until([&] { return !status_snapshot(m_desktop->app().state).game_dirs.empty(); }));
}

TEST_F(DesktopTest, ATrayFailureStopsTheStartBeforeAnyBackgroundWork) {
  m_platform.fail_tray("tray icon");
  const auto started = make_desktop().start({"program"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "tray icon");
  EXPECT_EQ(os_steps().back(), "create_tray");
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(addon_installed());
  EXPECT_FALSE(m_platform.window_visible());
}

TEST_F(DesktopTest, QuietStartsKeepTheWindowHidden) {
  struct Case {
    std::vector<std::string> arguments;
    bool just_updated;
    bool shown;
  };
  const Case cases[] = {
      {{"program"}, false, true},
      {{"program", "--minimized"}, false, false},
      {{"program", "dadideviviradoroz://other", "--minimized"}, false, false},
      {{"program"}, true, false},
  };
  for (const Case& c : cases) {
    Settings settings = load_settings(m_settings_file);
    settings.updating = c.just_updated;
    save_settings(m_settings_file, settings);
    FakeDesktopPlatform platform;
    Desktop desktop(platform, std::make_unique<OfflineHttpClient>(),
                    DesktopFiles{m_settings_file, {}},
                    [] { return std::vector<InstallRootSource>{}; });
    ASSERT_TRUE(desktop.start(c.arguments));
    EXPECT_EQ(platform.window_visible(), c.shown) << c.arguments.size() << c.just_updated;
    // The flag is cleared at once, so the next start shows the window again.
    EXPECT_FALSE(load_settings(m_settings_file).updating);
  }
}

TEST_F(DesktopTest, RefusedBridgeCallsAnswerWithTheirReasonAndChangeNothing) {
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  const Settings before = load_settings(m_settings_file);
  const auto steps_before = os_steps();
  struct Case {
    Json message;
    std::string error;
  };
  const Case cases[] = {
      {Json::parse(R"({"kind":"invoke","command":"save_settings","args":{}})"),
       "not allowed: save_settings"},
      {Json::parse(R"({"kind":"opener","url":"https://x.test"})"), "not allowed: opener"},
      {Json("get_status"), "not allowed: malformed bridge message"},
      {Json(nullptr), "not allowed: malformed bridge message"},
      {Json::parse(R"({"kind":"invoke","command":"pair","args":{"code":7}})"),
       "invalid args `code` for command `pair`: expected a string"},
  };
  for (const Case& c : cases) {
    const auto answer = call(c.message);
    EXPECT_TRUE(wait_until([&] { return answer->answered.load(); })) << c.message.dump();
    ASSERT_FALSE(answer->value) << c.message.dump();
    EXPECT_EQ(answer->value.error(), c.error);
  }
  EXPECT_EQ(load_settings(m_settings_file), before);
  EXPECT_EQ(os_steps(), steps_before);
}

// A search for game folders can take seconds (many Wine prefixes): the thread that took the
// call, the window's, must not wait for it.
TEST_F(DesktopTest, ChoosingOrSearchingForTheGameFolderRunsOffTheCallersThread) {
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  for (const Json& path : {Json(path_text(m_game)), Json(nullptr)}) {
    const auto answer = call({{"kind", "invoke"}, {"command", "set_game_root"}, {"args", {{"path", path}}}});
    ASSERT_TRUE(wait_until([&] { return answer->answered.load(); })) << path;
    EXPECT_TRUE(answer->value) << path;
    EXPECT_NE(answer->thread, std::this_thread::get_id()) << path;
  }
  EXPECT_EQ(load_settings(m_settings_file).game_root, std::nullopt);
}

// A peer flooding the bridge with commands gets an answer for each: done, or refused as too much
// at once when the tasks are all taken; the program never starts a thread per call.
TEST_F(DesktopTest, AFloodOfCommandsIsAnsweredEachDoneOrRefused) {
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  std::vector<std::shared_ptr<Answer>> answers;
  for (int i = 0; i < 300; ++i) {
    answers.push_back(call({{"kind", "invoke"}, {"command", "sync_now"}, {"args", Json::object()}}));
  }
  for (const auto& answer : answers) {
    ASSERT_TRUE(wait_until([&] { return answer->answered.load(); }));
    if (!answer->value) {
      EXPECT_EQ(answer->value.error(), kTooBusy);
    }
  }
}

TEST_F(DesktopTest, TheFolderDialogStartsInTheGameFolderAndAnswersAPathOrNull) {
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  const Json open = Json::parse(R"({"kind":"dialog","options":{"directory":true,"title":"WoW"}})");
  const auto chosen = call(open);
  const auto cancelled = call(open);
  ASSERT_EQ(m_platform.folder_requests().size(), 2u);
  EXPECT_EQ(m_platform.folder_requests()[0].title, "WoW");
  EXPECT_EQ(m_platform.folder_requests()[0].start, m_game);
  EXPECT_FALSE(chosen->answered);  // the dialog is still open

  m_platform.answer_folder_dialog("/games/wow");
  m_platform.answer_folder_dialog(std::nullopt);
  EXPECT_EQ(chosen->value, R"("/games/wow")");
  EXPECT_EQ(cancelled->value, "null");
}

TEST_F(DesktopTest, AutostartOperationsReachTheSystemAndReportFailures) {
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  const auto operation = [](const char* name) {
    return Json{{"kind", "autostart"}, {"operation", name}};
  };
  EXPECT_EQ(call(operation("isEnabled"))->value, "false");
  EXPECT_EQ(call(operation("enable"))->value, "null");
  EXPECT_EQ(call(operation("isEnabled"))->value, "true");
  EXPECT_EQ(call(operation("disable"))->value, "null");
  EXPECT_EQ(call(operation("isEnabled"))->value, "false");
  m_platform.fail_autostart("access denied");
  EXPECT_EQ(call(operation("enable"))->value, std::unexpected<std::string>("access denied"));
  EXPECT_EQ(call(operation("isEnabled"))->value, "false");
}

// The tray's actions end in a notification, since the window may be closed, and "Sync now" is
// greyed out whenever the program is not paired.
TEST_F(DesktopTest, TrayActionsEndInANotificationAndSyncFollowsThePairing) {
  Settings paired = load_settings(m_settings_file);
  paired.token = "token";
  save_settings(m_settings_file, paired);
  write_test_file(
      m_game / "WTF" / "Account" / "ME" / "SavedVariables" / "DadideviViradorozSync.lua",
      "DadideviViradorozSyncDB = {}\n");
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  EXPECT_EQ(m_platform.tray_item_enabled("sync"), true);
  // The loop's first pass tries the file at once; once it has failed, the tray's sync is the
  // only one sending it (one sent meanwhile would be "already on its way").
  ASSERT_TRUE(wait_until([&] {
    return m_desktop->app().state.with_locked(
        [](const AppRecord& record) { return !record.upload_setbacks.empty(); });
  }));

  const auto notified = [&](std::size_t count) {
    return wait_until([&] { return m_platform.notifications().size() >= count; });
  };
  m_platform.choose_in_tray("sync");
  ASSERT_TRUE(notified(1));
  const std::string failed = m_platform.notifications().at(0);
  EXPECT_EQ(failed,
            "Tolmarin Dezezaviv: Couldn't reach https://tolmarin.example: no connection to the site");

  EXPECT_TRUE(call({{"kind", "invoke"}, {"command", "unpair"}, {"args", Json::object()}})->value);
  EXPECT_EQ(m_platform.tray_item_enabled("sync"), false);
  m_platform.choose_in_tray("sync");
  ASSERT_TRUE(notified(2));
  EXPECT_EQ(m_platform.notifications().at(1),
            "Tolmarin Dezezaviv: Not paired yet: open Tolmarin Dezezaviv and type the code the "
            "website shows.");

  m_platform.choose_in_tray("update");
  ASSERT_TRUE(notified(3));
  const std::string update = m_platform.notifications().at(2);
  EXPECT_TRUE(update.starts_with("Tolmarin Dezezaviv: Couldn't check for updates: ")) << update;
  EXPECT_FALSE(m_platform.window_visible());
}

TEST_F(DesktopTest, ALaterStartBringsTheWindowForwardAndTheTrayQuits) {
  ASSERT_TRUE(make_desktop().start({"program", "--minimized"}));
  EXPECT_FALSE(m_platform.window_visible());
  m_desktop->handle_later_start({"program"});
  EXPECT_TRUE(m_platform.window_visible());
  m_platform.choose_in_tray("quit");
  EXPECT_EQ(os_steps().back(), "exit 0");
}

}  // namespace
