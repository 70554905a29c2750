#pragma once

// The desktop's notification service (org.freedesktop.Notifications) as a test stands it up on
// the session bus: it takes the service's name, answers Notify, and keeps what it was asked to
// show. Serves from a thread of its own for as long as it lives.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ShownNotification {
  std::string app_name;
  std::string icon;
  std::string summary;
  std::string body;
};

class FakeNotificationService {
 public:
  FakeNotificationService();
  ~FakeNotificationService();
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;

  // Whether the service's name is ours on the bus (false when another service holds it).
  bool ready() const { return m_owned; }

  // Waits until at least `count` notifications were asked for; returns all of them.
  std::vector<ShownNotification> wait_for(
      std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  struct Loop;
  void serve();
  void settle(bool owned);
  void record(ShownNotification shown);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<ShownNotification> m_shown;
  bool m_owned = false;
  bool m_settled = false;  // the name was acquired or lost
  Loop* m_loop = nullptr;
  // Touched on the service's thread only.
  struct _GDBusNodeInfo* m_node = nullptr;
  struct _GDBusConnection* m_bus = nullptr;
  unsigned m_registration = 0;
  std::thread m_thread;
};
