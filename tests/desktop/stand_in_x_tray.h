#pragma once

// An X system tray, as a panel runs one: it owns the screen's tray selection, announces itself to
// the display's clients, and notes each icon that asks to be docked (without embedding it).
// Releases the tray when it goes.

#include <vector>

class StandInXTray {
 public:
  StandInXTray();
  ~StandInXTray();
  StandInXTray(const StandInXTray&) = delete;
  StandInXTray& operator=(const StandInXTray&) = delete;

  // Whether the tray selection is ours.
  bool ready() const { return m_ready; }

  // The windows that have asked to be docked so far, in order.
  std::vector<unsigned long> docked_icons();

 private:
  struct _XDisplay* m_display = nullptr;
  unsigned long m_window = 0;
  unsigned long m_opcode = 0;  // the atom of the tray's requests
  bool m_ready = false;
  std::vector<unsigned long> m_docked;
};
