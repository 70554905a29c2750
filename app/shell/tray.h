#pragma once

// The program's icon in the tray with its menu. Each OS draws the portable menu (tray_menu.h) its
// own way; the icon stays while this object lives. Called on the UI thread.

#include <string>
#include <string_view>

class Tray {
 public:
  virtual ~Tray() = default;

  // Greys the menu item `id` out, or makes it choosable again.
  virtual void set_item_enabled(std::string_view id, bool enabled) = 0;

  // Shows a short notification from the program: the desktop's notification service on Linux, a
  // balloon (a toast on Windows 10 and later) from the icon on Windows. Failures are logged.
  virtual void notify(const std::string& title, const std::string& text) = 0;
};
