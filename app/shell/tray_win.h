#pragma once

// The program's icon in the notification area, with its four-item menu. A left click (on
// release) calls `on_left_click`; a right click opens the menu, whose choice is reported by id
// ("open", "sync", "update", "quit"). Both run on the UI thread, which must run a message loop.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Tray {
 public:
  using Choice = std::function<void(std::string_view id)>;

  // `icon` is the HICON shown; none (null) fails with "app icon". Fails with the step's name
  // when the menu or the icon cannot be made.
  static std::expected<std::unique_ptr<Tray>, std::string> create(
      void* icon, Choice on_choice, std::function<void()> on_left_click);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The hidden window that receives the icon's notifications (HWND), for tests.
  void* notification_window() const;
  // The message id of the icon's notifications (the icon's callback message).
  static unsigned notification_message();
  // Takes the icon out of the notification area (at exit).
  void remove();

 private:
  struct Parts;
  explicit Tray(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> m_parts;
};

// The menu items in order: id and text.
struct TrayItem {
  std::string_view id;
  std::string_view text;
};
inline constexpr TrayItem kTrayItems[] = {
    {"open", "Open Tolmarin Dezezaviv"},
    {"sync", "Sync now"},
    {"update", "Check for updates"},
    {"quit", "Quit"},
};
