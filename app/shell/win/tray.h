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
  // Shell_NotifyIconW's shape (message, NOTIFYICONDATAW*): tests record the calls in its place.
  using NotifyIconCall = std::function<bool(unsigned long message, void* data)>;

  // `icon` is the HICON shown; none (null) fails with "app icon". Fails with the step's name
  // when the menu or the icon cannot be made. Without `call`, the notification area's own.
  static std::expected<std::unique_ptr<NotificationAreaTray>, std::string> create(
      void* icon, Choice on_choice, NotifyIconCall call = {});
  ~NotificationAreaTray() override;
  NotificationAreaTray(const NotificationAreaTray&) = delete;
  NotificationAreaTray& operator=(const NotificationAreaTray&) = delete;

  // The hidden window that receives the icon's notifications (HWND), for tests.
  void* notification_window() const;
  // The message id of the icon's notifications (the icon's callback message).
  static unsigned notification_message();
  // Takes the icon out of the notification area (right before the process ends, from any thread).
  void remove();

  // A greyed-out item cannot be chosen, from the menu or by its command.
  void set_item_enabled(std::string_view id, bool enabled) override;
  // A balloon from the icon (a toast on Windows 10 and later); texts too long are cut short.
  void notify(const std::string& title, const std::string& text) override;

 private:
  struct Parts;
  explicit NotificationAreaTray(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> m_parts;
};
