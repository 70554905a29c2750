// The window's web view exists only while the window is wanted: the real window and page
// in-process, with the release delay shortened, and WebKit's processes counted from outside.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "desktop/desktop_probe.h"
#include "desktop/page_driver.h"
#include "shell/desktop.h"
#include "shell/desktop_platform_linux.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class WindowLifetime : public ::testing::Test {
 protected:
  WindowLifetime() {
    ::setenv("HOME", m_home.path().c_str(), 1);
    const auto settings_file = m_home / "config.json";
    Settings settings;
    settings.site = m_site.origin();
    settings.game_root = (m_home / "no-games").string();
    settings.autostart_offered = true;
    save_settings(settings_file, settings);
    m_platform = std::make_unique<LinuxDesktopPlatform>(test_application(), 500ms);
    m_desktop = std::make_unique<Desktop>(*m_platform, make_http_client(),
                                          DesktopFiles{settings_file, std::nullopt});
    EXPECT_TRUE(m_desktop->start({"desktop_tests", "--minimized"}));
  }

  ~WindowLifetime() override {
    m_desktop.reset();
    m_platform.reset();
    // The window's unmapping reaches the display only when the main loop runs again.
    spin_until([] { return false; }, 200ms);
  }

  WebKitMainWindow& window() { return static_cast<WebKitMainWindow&>(*m_desktop->window()); }

  bool page_shows(const std::string& text) {
    if (!window().web_view()) return false;
    const auto answer = run_in_page(window().web_view(), "document.body.textContent");
    return answer.ok && answer.value.get<std::string>().find(text) != std::string::npos;
  }

  bool page_rendered() {
    if (!window().web_view()) return false;
    const auto answer =
        run_in_page(window().web_view(), "document.getElementById('version').textContent");
    return answer.ok && answer.value != "";
  }

  bool released() {
    return spin_until([&] { return !window().web_view() && webkit_processes_of(::getpid()) == 0; },
                      10s);
  }

  TempDir m_home;
  FakeSite m_site;
  std::unique_ptr<LinuxDesktopPlatform> m_platform;
  std::unique_ptr<Desktop> m_desktop;
};

TEST_F(WindowLifetime, TheViewComesWithTheWindowAndGoesAfterItHasBeenHidden) {
  // Started in the tray: no view and no WebKit process (a view of an earlier test may take a
  // moment to end its own).
  EXPECT_FALSE(window().web_view());
  EXPECT_TRUE(spin_until([] { return webkit_processes_of(::getpid()) == 0; }, 10s));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    window().show();
    ASSERT_TRUE(window().web_view());
    EXPECT_TRUE(spin_until([&] { return page_rendered(); }));
    EXPECT_GT(webkit_processes_of(::getpid()), 0);
    // Hidden for less than the delay, the view stays.
    gtk_widget_hide(GTK_WIDGET(window().gtk_window()));
    spin_until([] { return false; }, 100ms);
    EXPECT_TRUE(window().web_view());
    ASSERT_TRUE(released());
  }
}

TEST_F(WindowLifetime, APairedMessageSentWhileThePageLoadsIsShownOnceItHasLoaded) {
  window().show();
  // As a link does: the window comes forward and the pairing ends before the page has loaded.
  m_desktop->app().shell.emit("paired", R"("That code has expired")");
  EXPECT_TRUE(spin_until([&] { return page_shows("That code has expired"); }));
}

TEST_F(WindowLifetime, ABridgeCallStillRunningWhenTheViewGoesIsAnsweredIntoTheVoid) {
  m_site.set_handler([](const RecordedRequest&) {
    std::this_thread::sleep_for(1500ms);
    return FakeReply{200, R"({"token":"tok-1"})"};
  });
  window().show();
  ASSERT_TRUE(spin_until([&] { return page_rendered(); }));
  // The call is sent, not awaited: the answer arrives after the view is gone.
  run_in_page(window().web_view(),
              "window.dezezaviv.invoke('pair', {code: 'AB12'}).catch(() => {}), true");
  gtk_widget_hide(GTK_WIDGET(window().gtk_window()));
  ASSERT_TRUE(released());
  EXPECT_TRUE(spin_until([&] { return load_settings(m_desktop->app().settings_file).token.has_value(); }));
  spin_until([] { return false; }, 200ms);
  // Shown again, the page is current.
  window().show();
  EXPECT_TRUE(spin_until([&] { return page_rendered() && page_shows("Paired"); }));
}

}  // namespace
