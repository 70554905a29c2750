/*
 * Plays a screen's system tray over an X connection of its own. The constructor takes the tray
 * selection first and announces it after; docking requests then wait in the connection's queue
 * until docked_icons() reads them. Without a display it stays not ready and its list stays empty.
 */
#include "desktop/stand_in_x_tray.h"

#include <X11/Xlib.h>

#include <string>

namespace {

constexpr long kRequestDock = 0;

}  // namespace

StandInXTray::StandInXTray() {
  m_display = ::XOpenDisplay(nullptr);
  if (!m_display) return;
  const int screen = DefaultScreen(m_display);
  const Window root = RootWindow(m_display, screen);
  // The window is never mapped: it owns the selection and is the address that clients send their
  // requests to.
  m_window = ::XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
  m_opcode = ::XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom selection =
      ::XInternAtom(m_display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  ::XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
  // Read back, because XSetSelectionOwner does not report whether it took effect.
  m_ready = ::XGetSelectionOwner(m_display, selection) == m_window;

  // Clients already running learn of a new tray from this message on the root window.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = ::XInternAtom(m_display, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(selection);
  manager.xclient.data.l[2] = static_cast<long>(m_window);
  ::XSendEvent(m_display, root, False, StructureNotifyMask, &manager);
  ::XFlush(m_display);
}

StandInXTray::~StandInXTray() {
  if (m_display) ::XCloseDisplay(m_display);
}

std::vector<unsigned long> StandInXTray::docked_icons() {
  // XNextEvent blocks on an empty queue, so it is called only while XPending counts an event.
  while (m_display && ::XPending(m_display) > 0) {
    XEvent event;
    ::XNextEvent(m_display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == m_opcode &&
        event.xclient.data.l[1] == kRequestDock) {
      m_docked.push_back(static_cast<unsigned long>(event.xclient.data.l[2]));
    }
  }
  return m_docked;
}
