#pragma once

// Reads the running program's window the way a screen reader does: through the accessibility
// bus (AT-SPI), where GTK publishes the window and WebKit the page inside it. What comes back is
// what the page shows: hidden panels and the hidden error line are not there at all, texts are
// as rendered (the card headings in upper case, as their style sets them), and each control
// carries its enabled state. Nothing in the program is switched on or changed for this.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct WindowItem {
  std::string role;  // "heading", "paragraph", "push button", "check box", "entry"...
  std::string id;    // the page element's id, when it has one
  std::string text;  // its text, or for controls and images their accessible name
  bool enabled = true;
  bool checked = false;
};

struct WindowView {
  bool shown = false;             // the window is on screen
  std::vector<WindowItem> items;  // in document order

  // The item with this element id, or null when the page does not show it.
  const WindowItem* find(std::string_view id) const;
  // Whether some item's text contains `text`.
  bool shows(std::string_view text) const;
  // One line per item: "[role#id] text", with "(disabled)" and "(checked)" marks.
  std::string describe() const;
};

// The window of the live program named "tolmarin-dezezaviv" on the accessibility bus, when its
// page is there; none otherwise. Reads everything afresh on each call.
std::optional<WindowView> read_program_window();

// Reads the window until `done` holds for it or `limit` passes. Gives the last view read
// (empty when the window was never found) and whether `done` held.
struct WindowWait {
  bool held = false;
  WindowView last;
};
WindowWait wait_for_window(const std::function<bool(const WindowView&)>& done,
                           std::chrono::milliseconds limit);
