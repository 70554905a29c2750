// The real program started as a child, the way a desktop starts it: what setup leaves on disk,
// whether the window shows, and the tray menu clicked through the session bus.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <thread>

#include "desktop/child_program.h"
#include "desktop/desktop_probe.h"
#include "desktop/fake_notification_service.h"
#include "desktop/fake_status_notifier_watcher.h"
#include "desktop/stand_in_x_tray.h"
#include "state/settings.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::filesystem::path settings_file_in(const TempDir& home) {
  return home / ".config" / "example.tolmarin.dezezaviv" / "config.json";
}

std::filesystem::path autostart_entry_in(const TempDir& home) {
  return home / ".config" / "autostart" / "tolmarin-dezezaviv.desktop";
}

std::string log_text_in(const TempDir& home) {
  return read_test_file(home / ".local" / "state" / "example.tolmarin.dezezaviv" /
                        "tolmarin-dezezaviv.log");
}

// Waits for setup to have reached the tray, then gives the window time to appear. A window wanted
// starts its process at once; the window shows once that process has loaded WebKit.
bool window_shown_after_start(const ChildProgram& program) {
  EXPECT_TRUE(wait_for_tray_menu());
  if (!wait_until([&] { return !window_hosts_of(program.pid()).empty(); }, 3s)) return false;
  return wait_until(main_window_shown, 20s);
}

TEST(Program, FirstStartOffersAutostartOnceAndWritesTheFile) {
  TempDir home;
  {
    ChildProgram program(home.path(), {"--minimized"});
    ASSERT_TRUE(wait_for_tray_menu());
  }
  EXPECT_TRUE(std::filesystem::exists(autostart_entry_in(home)));
  Settings expected;
  expected.autostart_offered = true;
  EXPECT_EQ(load_settings(settings_file_in(home)), expected);

  // The user turned it off; the second start leaves it off.
  std::filesystem::remove(autostart_entry_in(home));
  {
    ChildProgram program(home.path(), {"--minimized"});
    ASSERT_TRUE(wait_for_tray_menu());
  }
  EXPECT_FALSE(std::filesystem::exists(autostart_entry_in(home)));
}

TEST(Program, WindowShowsUnlessStartedExactlyMinimizedOrAfterAnUpdate) {
  struct Case {
    std::vector<std::string> arguments;
    bool updating;
    bool shown;
  };
  const std::vector<Case> cases = {
      {{}, false, true},
      {{"--minimized"}, false, false},
      {{}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.arguments.empty() ? std::string("(none)") : c.arguments[0]) +
                 (c.updating ? " after an update" : ""));
    TempDir home;
    Settings settings;
    settings.autostart_offered = true;
    settings.updating = c.updating;
    save_settings(settings_file_in(home), settings);

    ChildProgram program(home.path(), c.arguments);
    EXPECT_EQ(window_shown_after_start(program), c.shown);
    EXPECT_FALSE(load_settings(settings_file_in(home)).updating);
  }
  // Near misses are no way to start it: they end with 2 before anything is written.
  for (const char* wrong : {"--minimized=1", "-minimized"}) {
    SCOPED_TRACE(wrong);
    TempDir home;
    ChildProgram program(home.path(), {wrong});
    EXPECT_EQ(program.wait_for_exit(10s), 2);
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
  }
}

TEST(Program, TraySyncUploadsWithoutAWebViewAndQuitEndsWithZero) {
  FakeNotificationService notifications;
  ASSERT_TRUE(notifications.ready());
  TempDir home;
  FakeSite site;
  std::atomic<int> uploads = 0;
  site.set_handler([&](const RecordedRequest& request) {
    if (request.body.find(R"("action":"upload")") != std::string::npos) {
      ++uploads;
      return FakeReply{200, R"({"characters":1})"};
    }
    return FakeReply{200, "{}"};
  });
  const auto game = home / "Games" / "World of Warcraft";
  std::filesystem::create_directories(game / "Interface");
  write_test_file(game / "WTF" / "Account" / "ME" / "SavedVariables" / "DadideviViradorozSync.lua",
                  "DadideviViradorozSyncDB = {}\n");
  Settings settings;
  settings.token = "token";
  settings.site = site.origin();
  settings.game_root = game.string();
  settings.autostart_offered = true;
  save_settings(settings_file_in(home), settings);

  ChildProgram program(home.path(), {"--minimized"});
  const auto menu = wait_for_tray_menu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 4u);
  for (const char* text : {"Open Tolmarin Dezezaviv", "Sync now", "Check for updates", "Quit"}) {
    EXPECT_TRUE(menu->contains(text)) << text;
  }
  // The background loop's first pass uploads the file once; the tray's sync forces another,
  // and says how it went.
  for (int i = 0; i < 100 && uploads < 1; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(uploads, 1);
  EXPECT_TRUE(wait_for_tray_item_enabled("Sync now", true));
  ASSERT_TRUE(click_tray_item(menu->at("Sync now")));
  const auto shown = notifications.wait_for(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app_name, "Tolmarin Dezezaviv");
  EXPECT_EQ(shown[0].summary, "Tolmarin Dezezaviv");
  EXPECT_EQ(shown[0].body, "Sent 1 character from 1 file");
  EXPECT_TRUE(shown[0].icon.ends_with("/tolmarin-dezezaviv.png")) << shown[0].icon;
  EXPECT_EQ(uploads, 2);
  EXPECT_FALSE(main_window_shown());
  // In the tray the program holds no web engine at all: WebKit is neither loaded nor running.
  EXPECT_TRUE(webkit_processes_under(program.pid()).empty());
  EXPECT_TRUE(window_hosts_of(program.pid()).empty());
  EXPECT_FALSE(maps_library(program.pid(), "libwebkit2gtk"));
  EXPECT_TRUE(maps_library(program.pid(), "libgtk-3"));

  // The window comes in a process of its own, which WebKit's processes run under.
  ASSERT_TRUE(click_tray_item(menu->at("Open Tolmarin Dezezaviv")));
  EXPECT_TRUE(window_shown_after_start(program));
  const auto hosts = window_hosts_of(program.pid());
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_TRUE(maps_library(hosts[0], "libwebkit2gtk"));
  EXPECT_FALSE(webkit_processes_under(hosts[0]).empty());
  EXPECT_FALSE(maps_library(program.pid(), "libwebkit2gtk"));

  // A window process that dies takes nothing with it: it is reaped, the log says so, the tray
  // still syncs, and the next Open starts another.
  ASSERT_EQ(::kill(hosts[0], SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] { return process_gone(hosts[0]); }, 10s));
  ASSERT_TRUE(click_tray_item(menu->at("Sync now")));
  EXPECT_EQ(notifications.wait_for(2).size(), 2u);
  EXPECT_EQ(uploads, 3);
  EXPECT_TRUE(wait_until(
      [&] {
        return log_text_in(home).find(fmt::format(
                   "the window's process {} was ended by signal 9; the next Open starts another",
                   hosts[0])) != std::string::npos;
      },
      10s));
  ASSERT_TRUE(click_tray_item(menu->at("Open Tolmarin Dezezaviv")));
  EXPECT_TRUE(window_shown_after_start(program));
  const auto next_hosts = window_hosts_of(program.pid());
  ASSERT_EQ(next_hosts.size(), 1u);
  EXPECT_NE(next_hosts[0], hosts[0]);

  // Quitting ends the window process with the program.
  click_tray_item(menu->at("Quit"));
  EXPECT_EQ(program.wait_for_exit(10s), 0);
  EXPECT_TRUE(wait_until([&] { return !process_running(next_hosts[0]); }, 10s));
}

// However the program ends, its window process does not outlive it.
TEST(Program, AKilledProgramTakesItsWindowProcessWithIt) {
  TempDir home;
  Settings settings;
  settings.autostart_offered = true;
  save_settings(settings_file_in(home), settings);
  ChildProgram program(home.path(), {});
  ASSERT_TRUE(window_shown_after_start(program));
  const auto hosts = window_hosts_of(program.pid());
  ASSERT_EQ(hosts.size(), 1u);
  ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
  EXPECT_TRUE(program.wait_for_exit(10s));
  EXPECT_TRUE(wait_until([&] { return !process_running(hosts[0]); }, 10s));
  EXPECT_TRUE(wait_until([] { return !main_window_shown(); }, 10s));
}

// The stand-in X tray icon is made only where a tray can hold it: a tray that starts after the
// program gets it then, a StatusNotifier host that appears takes its place, and it comes back to
// the X tray when that host goes.
TEST(Program, TrayIconFollowsTheTraysThatCanHoldIt) {
  TempDir home;
  Settings settings;
  settings.autostart_offered = true;
  save_settings(settings_file_in(home), settings);
  ChildProgram program(home.path(), {"--minimized"});
  ASSERT_TRUE(wait_for_tray_menu());
  EXPECT_TRUE(wait_until(
      [&] {
        return log_text_in(home).find(
                   "No tray on this display yet: the icon appears when one starts") !=
               std::string::npos;
      },
      10s));

  // GTK may give its icon a new window when a tray appears, and asks to dock that one too.
  StandInXTray tray;
  ASSERT_TRUE(tray.ready());
  const auto icon_in_tray = [&] {
    const auto docked = tray.docked_icons();
    return std::ranges::any_of(docked, x_window_exists);
  };
  EXPECT_TRUE(wait_until(icon_in_tray, 10s));
  {
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    EXPECT_EQ(watcher.wait_for_item(), "/org/ayatana/NotificationItem/tolmarin_dezezaviv");
    EXPECT_TRUE(wait_until([&] { return !icon_in_tray(); }, 10s));
  }
  EXPECT_TRUE(wait_until(icon_in_tray, 10s));
}

// An icon that cannot be written anywhere is a missing icon, not a reason to stop: the program
// starts, its tray menu answers, and the log says why the icon is missing.
TEST(Program, StartsWithItsTrayMenuWhenTheIconCannotBeWritten) {
  TempDir home;
  Settings settings;
  settings.autostart_offered = true;
  save_settings(settings_file_in(home), settings);
  const auto not_a_folder = home / "not-a-folder";
  write_test_file(not_a_folder, "a file where the cache and the temporary folder should be");
  const std::vector<std::string> environment = {"XDG_CACHE_HOME=" + not_a_folder.string(),
                                                "TMPDIR=" + not_a_folder.string()};
  ChildProgram program(home.path(), {"--minimized"}, true, environment);

  ASSERT_TRUE(wait_for_tray_menu());
  EXPECT_TRUE(wait_until(
      [&] {
        return log_text_in(home).find("The tray icon could not be written") != std::string::npos;
      },
      10s));
  EXPECT_EQ(program.wait_for_exit(0ms), std::nullopt);
}

// Unpaired, "Sync now" is greyed out; a check the player asked for from the tray ends in a
// notification, in the program's words and as plain text.
TEST(Program, UnpairedTrayGreysSyncOutAndAnUpdateCheckIsNotified) {
  // Before any thread of the test's own starts: the program reads it at each check.
  ::setenv("TOLMARIN_DEZEZAVIV_UPDATE_URL", "https://127.0.0.1:1/latest.json", 1);
  FakeNotificationService notifications;
  ASSERT_TRUE(notifications.ready());
  TempDir home;
  ChildProgram program(home.path(), {"--minimized"});
  ::unsetenv("TOLMARIN_DEZEZAVIV_UPDATE_URL");

  const auto menu = wait_for_tray_menu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(wait_for_tray_item_enabled("Sync now", false));
  ASSERT_TRUE(click_tray_item(menu->at("Check for updates")));
  const auto shown = notifications.wait_for(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].body.starts_with(
      "Couldn't check for updates: Couldn't reach https://127.0.0.1:1/latest.json"))
      << shown[0].body;
  EXPECT_FALSE(main_window_shown());
  click_tray_item(menu->at("Quit"));
  EXPECT_EQ(program.wait_for_exit(10s), 0);
}

}  // namespace
