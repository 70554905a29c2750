#pragma once

// The program's icon in the notification area with the tray menu. A left click (on release)
// reports kTrayClickId; a right click opens the menu, whose choice is reported by id. Both run on
// the UI thread, which must run a message loop.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/tray.h"

class NotificationAreaTray final : public Tray {
 public:
  using Choice = std::function<void(std::string_view id)>;

  // `icon` is the HICON shown; none (null) fails with "app icon". Fails with the step's name
  // when the menu or the icon cannot be made.
  static std::expected<std::unique_ptr<NotificationAreaTray>, std::string> create(void* icon,
                                                                                  Choice on_choice);
  ~NotificationAreaTray() override;
  NotificationAreaTray(const NotificationAreaTray&) = delete;
  NotificationAreaTray& operator=(const NotificationAreaTray&) = delete;

  // The hidden window that receives the icon's notifications (HWND), for tests.
  void* notification_window() const;
  // The message id of the icon's notifications (the icon's callback message).
  static unsigned notification_message();
  // Takes the icon out of the notification area (right before the process ends, from any thread).
  void remove();

 private:
  struct Parts;
  explicit NotificationAreaTray(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> m_parts;
};
