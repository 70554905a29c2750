#pragma once

// The desktop's notification service (org.freedesktop.Notifications) as a test stands it up on
// the session bus: it answers Notify and keeps what it was asked to show.

#include <chrono>
#include <string>
#include <vector>

#include "desktop/fake_bus_service.h"

struct ShownNotification {
  std::string app_name;
  std::string icon;
  std::string summary;
  std::string body;
};

class FakeNotificationService {
 public:
  FakeNotificationService();

  // Whether the service's name is ours on the bus (false when another service holds it).
  bool ready() const { return m_service.ready(); }

  // Waits until at least `count` notifications were asked for; returns all of them.
  std::vector<ShownNotification> wait_for(
      std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  FakeBusService m_service;
};
