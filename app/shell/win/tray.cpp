#include "shell/win/tray.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "base/log.h"
#include "base/windows_text_win.h"
#include "shell/tray_menu.h"
#include "state/shipped_settings.h"

namespace {

constexpr UINT kNotifyMessage = WM_APP + 2;
constexpr UINT kIconId = 1;
constexpr UINT kFirstCommand = 100;
constexpr const wchar_t* kClassName = L"TolmarinDezezavivTray";

// Copies as much of `text` as `field` holds, never ending on half of a surrogate pair.
template <std::size_t N>
void copy_cut_short(wchar_t (&field)[N], std::string_view text) {
  std::wstring wide = wide_text(text);
  if (wide.size() >= N) {
    wide.resize(N - 1);
    if (IS_HIGH_SURROGATE(wide.back())) wide.pop_back();
  }
  wcsncpy_s(field, N, wide.c_str(), _TRUNCATE);
}

}  // namespace

struct NotificationAreaTray::Parts {
  HWND window = nullptr;
  HMENU menu = nullptr;
  HICON icon = nullptr;
  bool added = false;
  UINT taskbar_created = 0;
  Choice on_choice;
  NotifyIconCall call;

  ~Parts() {
    remove_icon();
    if (menu) ::DestroyMenu(menu);
    if (window) ::DestroyWindow(window);
  }

  NOTIFYICONDATAW icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kIconId;
    return data;
  }

  bool add_icon() {
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kNotifyMessage;
    data.hIcon = icon;
    copy_cut_short(data.szTip, shipped::kProductName);
    if (!call(NIM_ADD, &data)) return false;
    added = true;
    // Version 4: clicks arrive as the mouse messages themselves, the menu key as WM_CONTEXTMENU.
    data.uVersion = NOTIFYICON_VERSION_4;
    call(NIM_SETVERSION, &data);
    return true;
  }

  void remove_icon() {
    if (!added) return;
    NOTIFYICONDATAW data = icon_data();
    call(NIM_DELETE, &data);
    added = false;
  }

  bool show_balloon(const std::string& title, const std::string& text) {
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_INFO;
    copy_cut_short(data.szInfoTitle, title);
    copy_cut_short(data.szInfo, text);
    data.dwInfoFlags = NIIF_INFO;
    return added && call(NIM_MODIFY, &data);
  }

  bool item_enabled(UINT command) const {
    const UINT state = ::GetMenuState(menu, command, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
  }

  void open_menu(POINT at) {
    // The menu closes when the user clicks elsewhere only if our window is in the foreground.
    ::SetForegroundWindow(window);
    const UINT chosen = ::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                           at.x, at.y, window, nullptr);
    ::PostMessageW(window, WM_NULL, 0, 0);
    if (chosen >= kFirstCommand && chosen < kFirstCommand + std::size(kTrayItems)) {
      on_choice(kTrayItems[chosen - kFirstCommand].id);
    }
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* parts = reinterpret_cast<Parts*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (parts && message == kNotifyMessage) {
      switch (LOWORD(lparam)) {
        case WM_LBUTTONUP:
          parts->on_choice(kTrayClickId);
          break;
        case WM_CONTEXTMENU: {
          // Version 4 passes the anchor point in wparam.
          POINT at{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
          parts->open_menu(at);
          break;
        }
        default:
          break;
      }
      return 0;
    }
    if (parts && message == WM_COMMAND && HIWORD(wparam) == 0) {
      const UINT command = LOWORD(wparam);
      if (command >= kFirstCommand && command < kFirstCommand + std::size(kTrayItems) &&
          parts->item_enabled(command)) {
        parts->on_choice(kTrayItems[command - kFirstCommand].id);
      }
      return 0;
    }
    // Explorer restarted: its notification area is new and empty, so the icon goes back in.
    if (parts && parts->taskbar_created && message == parts->taskbar_created) {
      parts->added = false;
      parts->add_icon();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
};

NotificationAreaTray::NotificationAreaTray(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts)) {}
NotificationAreaTray::~NotificationAreaTray() = default;

void* NotificationAreaTray::notification_window() const { return m_parts->window; }
unsigned NotificationAreaTray::notification_message() { return kNotifyMessage; }
void NotificationAreaTray::remove() { m_parts->remove_icon(); }

void NotificationAreaTray::set_item_enabled(std::string_view id, bool enabled) {
  for (UINT index = 0; index < std::size(kTrayItems); ++index) {
    if (kTrayItems[index].id != id) continue;
    ::EnableMenuItem(m_parts->menu, kFirstCommand + index,
                     MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  }
}

void NotificationAreaTray::notify(const std::string& title, const std::string& text) {
  if (!m_parts->show_balloon(title, text)) {
    log_warning("Couldn't show a notification from the tray icon (error {})", ::GetLastError());
  }
}

std::expected<std::unique_ptr<NotificationAreaTray>, std::string> NotificationAreaTray::create(
    void* icon, Choice on_choice, NotifyIconCall call) {
  if (!icon) return std::unexpected("app icon");
  auto parts = std::make_unique<Parts>();
  parts->icon = static_cast<HICON>(icon);
  parts->on_choice = std::move(on_choice);
  parts->call = call ? std::move(call) : [](unsigned long message, void* data) {
    return ::Shell_NotifyIconW(message, static_cast<NOTIFYICONDATAW*>(data)) != FALSE;
  };

  parts->menu = ::CreatePopupMenu();
  if (!parts->menu) return std::unexpected("tray menu");
  UINT command = kFirstCommand;
  for (const TrayItem& item : kTrayItems) {
    const std::wstring text = wide_text(item.text);
    if (!::AppendMenuW(parts->menu, MF_STRING, command++, text.c_str())) {
      return std::unexpected("menu item " + std::string(item.id));
    }
  }

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = Parts::procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  ::RegisterClassExW(&window_class);
  // A hidden top-level window, never shown: message-only windows miss the broadcast that tells
  // of a restarted Explorer.
  parts->window = ::CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    window_class.hInstance, nullptr);
  if (!parts->window) return std::unexpected("tray icon");
  ::SetWindowLongPtrW(parts->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(parts.get()));
  parts->taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  if (!parts->add_icon()) return std::unexpected("tray icon");
  return std::unique_ptr<NotificationAreaTray>(new NotificationAreaTray(std::move(parts)));
}
