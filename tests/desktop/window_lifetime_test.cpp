// The window lives in a process of its own, started when it is shown and ended once it has stayed
// hidden: the desktop in-process with the real program file as its window host, the release
// delay shortened, the host's processes and page looked at from outside (the process table, the
// X display, the accessibility bus).

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "desktop/desktop_probe.h"
#include "desktop/page_driver.h"
#include "shell/desktop.h"
#include "shell/linux/desktop_platform.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "window_text.h"

namespace {

using namespace std::chrono_literals;

class WindowProcessTest : public ::testing::Test {
 protected:
  WindowProcessTest() {
    ::setenv("HOME", m_home.path().c_str(), 1);
    Settings settings;
    settings.site = m_site.origin();
    settings.game_root = (m_home / "no-games").string();
    settings.autostart_offered = true;
    save_settings(m_home / "config.json", settings);
  }

  void start(std::filesystem::path host = TD_PROGRAM_PATH,
             std::chrono::milliseconds answer_deadline = WindowProcess::kAnswerDeadline) {
    m_desktop.reset();
    m_platform = std::make_unique<LinuxDesktopPlatform>(500ms, std::move(host), answer_deadline);
    m_desktop = std::make_unique<Desktop>(*m_platform, make_http_client(),
                                          DesktopFiles{m_home / "config.json", std::nullopt});
    EXPECT_TRUE(m_desktop->start({"desktop_tests", "--minimized"}));
  }

  ~WindowProcessTest() override {
    m_desktop.reset();
    m_platform.reset();
  }

  WindowProcess& window() { return static_cast<WindowProcess&>(*m_desktop->window()); }

  // The page in the host shows `text`, as a screen reader reads it.
  bool page_shows(const std::string& text) {
    return spin_until([&] {
      const auto view = read_program_window();
      return view && view->shows(text);
    });
  }

  // The host has ended and been reaped, and WebKit's processes under it have ended too.
  bool ended_with_its_processes(pid_t host, const std::vector<pid_t>& webkit) {
    return spin_until([&] {
      if (window().host_pid() != 0 || !process_gone(host)) return false;
      return std::ranges::none_of(webkit, process_running);
    });
  }

  TempDir m_home;
  FakeSite m_site;
  std::unique_ptr<LinuxDesktopPlatform> m_platform;
  std::unique_ptr<Desktop> m_desktop;
};

TEST_F(WindowProcessTest, TheWindowsProcessComesWithItAndEndsOnceTheWindowHasStayedHidden) {
  start();
  // Started in the tray: no window process.
  EXPECT_EQ(window().host_pid(), 0);
  EXPECT_TRUE(window_hosts_of(::getpid()).empty());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    window().show();
    const pid_t host = window().host_pid();
    ASSERT_NE(host, 0);
    EXPECT_EQ(window_hosts_of(::getpid()), std::vector<pid_t>{host});
    ASSERT_TRUE(spin_until([&] { return main_window_shown() && window().visible(); }));
    EXPECT_TRUE(page_shows("Tolmarin Dezezaviv"));
    const auto webkit = webkit_processes_under(host);
    EXPECT_FALSE(webkit.empty());

    // Closed and opened again within the delay: the same process shows it at once.
    ASSERT_TRUE(close_window());
    ASSERT_TRUE(spin_until([&] { return !window().visible(); }));
    window().show();
    EXPECT_EQ(window().host_pid(), host);
    ASSERT_TRUE(spin_until([&] { return main_window_shown() && window().visible(); }));

    // Closed for longer than the delay, the process goes with all WebKit started.
    ASSERT_TRUE(close_window());
    EXPECT_TRUE(ended_with_its_processes(host, webkit));
    EXPECT_FALSE(main_window_shown());
  }
}

TEST_F(WindowProcessTest, AnEventSentWhileTheWindowsProcessStartsIsShownOnceItsPageHasLoaded) {
  start();
  window().show();
  // As a link does: the window comes forward and the pairing ends before its process is even up.
  m_desktop->app().shell.emit("paired", R"("That code has expired")");
  EXPECT_TRUE(page_shows("That code has expired"));
}

TEST_F(WindowProcessTest, AKilledWindowProcessIsReapedAndTheNextShowStartsAnother) {
  start();
  window().show();
  const pid_t first = window().host_pid();
  ASSERT_TRUE(spin_until([&] { return main_window_shown(); }));
  const auto webkit = webkit_processes_under(first);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_TRUE(ended_with_its_processes(first, webkit));

  window().show();
  const pid_t second = window().host_pid();
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(page_shows("Tolmarin Dezezaviv"));
}

TEST_F(WindowProcessTest, AWindowProcessThatCannotStartOrShowLeavesNothingAndIsTriedAgain) {
  // A program file that is not there.
  start(m_home / "missing-program");
  window().show();
  EXPECT_EQ(window().host_pid(), 0);
  m_desktop->app().shell.emit("status", "{}");
  EXPECT_FALSE(window().visible());

  // A host that cannot open the display says why and ends; the next show, with the display
  // back, works.
  start();
  const std::string display = ::getenv("DISPLAY");
  ::setenv("DISPLAY", ":9999", 1);
  window().show();
  const pid_t failed = window().host_pid();
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_NE(failed, 0);
  EXPECT_TRUE(ended_with_its_processes(failed, {}));
  window().show();
  EXPECT_TRUE(spin_until([&] { return main_window_shown(); }));
}

// A host that never answers and ignores being asked to end (hung, or stopped) is killed at the
// answer deadline and another started, once for each show; and none outlives the program.
TEST_F(WindowProcessTest, AHostThatNeverAnswersIsReplacedAndNeverOutlivesTheProgram) {
  const auto hung = m_home / "hung-host";
  write_test_file(hung, "#!/bin/sh\ntrap '' TERM\nexec sleep 600\n");
  std::filesystem::permissions(hung, std::filesystem::perms::owner_all);
  start(hung, 1s);
  window().show();
  const pid_t first = window().host_pid();
  ASSERT_NE(first, 0);
  ASSERT_TRUE(spin_until([&] { return window().host_pid() != first; }));
  const pid_t second = window().host_pid();
  EXPECT_NE(second, 0);
  EXPECT_TRUE(spin_until([&] { return process_gone(first); }));
  // Replaced once: the second, as silent, stays until the next show or the end.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(window().host_pid(), second);

  m_desktop.reset();
  EXPECT_TRUE(process_gone(second));
}

TEST_F(WindowProcessTest, AStoppedHostDoesNotOutliveTheProgram) {
  start();
  window().show();
  const pid_t host = window().host_pid();
  ASSERT_TRUE(spin_until([&] { return main_window_shown() && window().visible(); }));
  ASSERT_EQ(::kill(host, SIGSTOP), 0);
  m_desktop.reset();
  EXPECT_TRUE(process_gone(host));
}

TEST_F(WindowProcessTest, AFolderIsAskedForOverTheWindowAndACancelledDialogAnswersNone) {
  start();
  window().show();
  ASSERT_TRUE(spin_until([&] { return main_window_shown(); }));
  std::optional<std::optional<std::string>> answer;
  m_platform->choose_folder(window(), "Choose your game folder", m_home.path(),
                            [&](std::optional<std::string> folder) { answer = folder; });
  ASSERT_TRUE(spin_until([] { return close_window("Choose your game folder"); }));
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::nullopt);

  // When the window's process goes while the dialog is open, the question counts as cancelled.
  answer.reset();
  m_platform->choose_folder(window(), "Choose your game folder", std::nullopt,
                            [&](std::optional<std::string> folder) { answer = folder; });
  ASSERT_TRUE(spin_until([] { return window_shown("Choose your game folder"); }));
  ::kill(window().host_pid(), SIGKILL);
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::nullopt);
}

TEST(WindowHost, StartedByHandWithoutItsProgramItRefuses) {
  const std::string command = std::string(TD_PROGRAM_PATH) + " --window-host 2>&1 3>&-";
  FILE* host = ::popen(command.c_str(), "r");
  ASSERT_TRUE(host);
  char text[200] = {};
  const std::size_t read = std::fread(text, 1, sizeof(text) - 1, host);
  EXPECT_EQ(std::string(text, read), "--window-host is only for the program's own use\n");
  EXPECT_EQ(WEXITSTATUS(::pclose(host)), 2);
}

}  // namespace
