#pragma once

// The program's icon in the tray with its menu. Each OS draws the portable menu (tray_menu.h) its
// own way; the icon stays while this object lives.

class Tray {
 public:
  virtual ~Tray() = default;
};
