// The tray's notification handling: what the notification area sends the icon's window for
// clicks, and the menu's commands. (Shell_NotifyIcon itself is Wine's here; the real notification
// area of Windows is not tested.)
#include "shell/tray_win.h"

#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
  std::vector<std::string> choices;
};

std::unique_ptr<NotificationAreaTray> make_tray(Recorder& recorder) {
  auto tray = NotificationAreaTray::create(
      ::LoadIconW(nullptr, IDI_APPLICATION),
      [&recorder](std::string_view id) { recorder.choices.emplace_back(id); });
  if (!tray) ADD_FAILURE() << tray.error();
  return tray ? std::move(*tray) : nullptr;
}

LRESULT notify(NotificationAreaTray& tray, UINT event, WPARAM wparam = 0) {
  return ::SendMessageW(static_cast<HWND>(tray.notification_window()),
                        NotificationAreaTray::notification_message(), wparam,
                        MAKELPARAM(event, 1));
}

TEST(TrayWin, ALeftClickOpensOnReleaseOnlyAndOtherEventsDoNothing) {
  Recorder recorder;
  auto tray = make_tray(recorder);
  ASSERT_TRUE(tray);
  for (const UINT event : {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONDBLCLK, WM_MBUTTONUP,
                           WM_RBUTTONDOWN, WM_RBUTTONUP, NIN_POPUPOPEN, NIN_POPUPCLOSE}) {
    notify(*tray, event);
  }
  EXPECT_TRUE(recorder.choices.empty());
  notify(*tray, WM_LBUTTONUP);
  EXPECT_EQ(recorder.choices, std::vector<std::string>{"open"});
}

TEST(TrayWin, TheRightClickOpensTheMenuAndShowsNothing) {
  Recorder recorder;
  auto tray = make_tray(recorder);
  ASSERT_TRUE(tray);
  // The menu runs its own loop until it closes: close it from a timer inside that loop.
  static bool menu_was_open = false;
  menu_was_open = false;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    menu_was_open =
        ::GetGUIThreadInfo(::GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE);
    ::EndMenu();
  });
  notify(*tray, WM_CONTEXTMENU, MAKEWPARAM(10, 10));
  ::KillTimer(nullptr, timer);
  EXPECT_TRUE(menu_was_open);
  EXPECT_TRUE(recorder.choices.empty());  // closed without a choice
}

TEST(TrayWin, MenuCommandsReportTheFourIdsInOrder) {
  Recorder recorder;
  auto tray = make_tray(recorder);
  ASSERT_TRUE(tray);
  const HWND window = static_cast<HWND>(tray->notification_window());
  for (WPARAM command = 99; command <= 104; ++command) {
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  }
  EXPECT_EQ(recorder.choices, (std::vector<std::string>{"open", "sync", "update", "quit"}));
}

TEST(TrayWin, NoIconIsAPackagingFault) {
  const auto tray = NotificationAreaTray::create(nullptr, [](std::string_view) {});
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error(), "app icon");
}

}  // namespace
