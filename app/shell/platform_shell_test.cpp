/*
 * Exercises the shell against a fake desktop platform that records each request as a line of text
 * in order. Addresses go through the check first and then through open_url, while events, shows
 * and notifications need a window or tray to be set. Comparing the whole list of steps also proves
 * that nothing else reached the platform.
 */
#include "shell/platform_shell.h"

#include <gtest/gtest.h>

#include "support/fake_desktop_platform.h"

namespace {

TEST(CheckedWebAddress, OnlyHttpAndHttpsPassTheSameOnEveryOs) {
  struct Case {
    const char* given;
    const char* opened;  // null: refused
  };
  const Case cases[] = {
      {"https://tolmarin.example/journey", "https://tolmarin.example/journey"},
      {"HTTPS://x", "https://x/"},
      {"http://127.0.0.1:8080/settings?a=1", "http://127.0.0.1:8080/settings?a=1"},
      {"file:///C:/Windows/win.ini", nullptr},
      {"C:\\Windows\\notepad.exe", nullptr},
      {"notepad.exe", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ms-settings:", nullptr},
      {"dadideviviradoroz://pair?code=A", nullptr},
      {"", nullptr},
      {"https//x", nullptr},
      {"/etc/passwd", nullptr},
  };
  for (const Case& c : cases) {
    const auto address = checked_web_address(c.given);
    if (c.opened) {
      EXPECT_EQ(address, std::string(c.opened)) << c.given;
    } else {
      // The test must stop here on a wrongly accepted address, because error() may only be read
      // when there is no value.
      ASSERT_FALSE(address) << c.given;
      EXPECT_EQ(address.error(), "Only web addresses can be opened") << c.given;
    }
  }
}

TEST(PlatformShell, OpensCheckedAddressesAndGivesTheAddressWhenNoBrowserStarts) {
  FakeDesktopPlatform platform;
  PlatformShell shell(platform);
  EXPECT_TRUE(shell.open_url("HTTPS://tolmarin.example/journey"));
  EXPECT_FALSE(shell.open_url("file:///etc/passwd"));
  // The file address leaves no step: it is refused before the platform is asked to open anything.
  EXPECT_EQ(platform.steps(), std::vector<std::string>{"open https://tolmarin.example/journey"});

  platform.fail_browser("Operation not supported");
  const auto opened = shell.open_url("https://tolmarin.example/journey");
  ASSERT_FALSE(opened);
  // The message carries the address for the user to copy, not the platform's own reason.
  EXPECT_EQ(opened.error(),
            "no web browser could be started. Open https://tolmarin.example/journey in a browser "
            "by hand");
}

// What comes before the window is dropped, not queued: "status" is missing from the steps even
// after the window is set.
TEST(PlatformShell, EventsAndShowsReachTheWindowOnceItExists) {
  FakeDesktopPlatform platform;
  PlatformShell shell(platform);
  shell.emit("status", "{}");
  shell.show_main_window();
  EXPECT_TRUE(platform.steps().empty());

  auto window = platform.create_window(nullptr);
  ASSERT_TRUE(window);
  shell.set_window(window->get());
  shell.emit("paired", "null");
  shell.show_main_window();
  EXPECT_EQ(platform.steps(),
            (std::vector<std::string>{"create_window", "event paired null", "show"}));
  // The window is destroyed before the shell, being declared later, so the shell's plain pointer
  // is cleared first.
  shell.set_window(nullptr);
}

// An outcome may quote a site's long redirect address or a folder's name: the notification shows
// a short line of it, valid text with nothing that reorders or splits it.
TEST(PlatformShell, NotificationsShowAShortLineOfDisplayableText) {
  FakeDesktopPlatform platform;
  PlatformShell shell(platform);
  auto tray = platform.create_tray([](std::string_view) {});
  ASSERT_TRUE(tray);
  shell.set_tray(tray->get(), nullptr);

  shell.notify("Sent 6 characters from 3 files");
  // The reordering mark, the two invalid bytes and the line separator should each turn into one
  // U+FFFD, which makes three in a row before the first x. The 60000 letters force the cut.
  shell.notify("Account \u202eEVIL's file: the site said \xff\xfe\u2028" + std::string(60000, 'x'));

  const auto shown = platform.notifications();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Tolmarin Dezezaviv: Sent 6 characters from 3 files");
  const std::string start =
      "Tolmarin Dezezaviv: Account \uFFFDEVIL's file: the site said \uFFFD\uFFFD\uFFFDxxx";
  EXPECT_TRUE(shown[1].starts_with(start)) << shown[1].substr(0, 200);
  EXPECT_TRUE(shown[1].ends_with("x\u2026"));
  // The size counts bytes, title included, and the closing ellipsis alone takes three.
  EXPECT_LT(shown[1].size(), 500u);
  shell.set_tray(nullptr, nullptr);
}

}  // namespace
