// The tray's notification handling: what the notification area sends the icon's window for
// clicks, and the menu's commands. (Shell_NotifyIcon itself is Wine's here; the real notification
// area of Windows is not tested.)
#include "shell/win/tray.h"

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

// A greyed-out item's command does nothing (the menu never offers it); a notification is a
// balloon from the icon, its texts cut short to the fields on a whole character.
TEST(TrayWin, AGreyedItemCannotBeChosenAndANotificationIsABalloon) {
  Recorder recorder;
  std::vector<std::pair<unsigned long, NOTIFYICONDATAW>> calls;
  auto made = NotificationAreaTray::create(
      ::LoadIconW(nullptr, IDI_APPLICATION),
      [&recorder](std::string_view id) { recorder.choices.emplace_back(id); },
      [&calls](unsigned long message, void* data) {
        calls.emplace_back(message, *static_cast<NOTIFYICONDATAW*>(data));
        return true;
      });
  ASSERT_TRUE(made) << made.error();
  auto& tray = **made;
  const auto window = static_cast<HWND>(tray.notification_window());
  const auto choose_sync = [&] { ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(101, 0), 0); };

  tray.set_item_enabled("sync", false);
  choose_sync();
  EXPECT_TRUE(recorder.choices.empty());
  tray.set_item_enabled("sync", true);
  choose_sync();
  EXPECT_EQ(recorder.choices, std::vector<std::string>{"sync"});

  // 254 letters and one character outside the basic plane: 256 UTF-16 units for a field of 255.
  const std::string text = std::string(254, 'a') + "\xF0\x9F\x98\x80";
  tray.notify("Tolmarin Dezezaviv", text);
  ASSERT_FALSE(calls.empty());
  const auto& [message, data] = calls.back();
  EXPECT_EQ(message, static_cast<unsigned long>(NIM_MODIFY));
  EXPECT_EQ(data.hWnd, window);
  EXPECT_EQ(data.uFlags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(data.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
  EXPECT_EQ(std::wstring(data.szInfoTitle), L"Tolmarin Dezezaviv");
  EXPECT_EQ(std::wstring(data.szInfo), std::wstring(254, L'a'));
  tray.notify("T", "Sent 1 character from 1 file");
  EXPECT_EQ(std::wstring(calls.back().second.szInfo), L"Sent 1 character from 1 file");
}

}  // namespace
