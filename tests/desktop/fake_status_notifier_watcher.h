#pragma once

// The StatusNotifier watcher (org.kde.StatusNotifierWatcher) a tray host runs on the session bus,
// as KDE, XFCE, MATE and GNOME's AppIndicator extension do: tray items register with it. It goes
// from the bus with this object.

#include <chrono>
#include <optional>
#include <string>

#include "desktop/fake_bus_service.h"

class FakeStatusNotifierWatcher {
 public:
  FakeStatusNotifierWatcher();

  // Whether the watcher's name is ours on the bus.
  bool ready() const { return m_service.ready(); }

  // Waits for an item to register; what it registered (its object path).
  std::optional<std::string> wait_for_item(
      std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  FakeBusService m_service;
};
