#pragma once

// A desktop service as a test stands it up on the session bus: it takes a well-known name, serves
// one object with one interface, answers each call, and keeps every call it was made. Serves from
// a thread of its own for as long as it lives.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct BusCall {
  std::string sender;  // the caller's unique name on the bus
  std::string method;
  std::shared_ptr<struct _GVariant> parameters;

  // The text argument at `index`.
  std::string text(std::size_t index) const;
};

struct BusServiceShape {
  std::string name;           // the well-known name to take
  std::string object_path;    // where the one object is served
  std::string introspection;  // a node with the one interface
  // The reply's values for a call (a floating tuple), or nullptr for none.
  std::function<struct _GVariant*(const BusCall&)> reply;
};

class FakeBusService {
 public:
  explicit FakeBusService(BusServiceShape shape);
  ~FakeBusService();
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  // Whether the name is ours on the bus (false when another service holds it).
  bool ready() const { return m_owned; }

  // Waits until at least `count` calls were made; returns all of them.
  std::vector<BusCall> wait_for_calls(std::size_t count, std::chrono::milliseconds limit);

 private:
  struct Loop;
  void serve();
  void settle(bool owned);
  void record(BusCall call);

  const BusServiceShape m_shape;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<BusCall> m_calls;
  bool m_owned = false;
  bool m_settled = false;  // the name was acquired or lost
  Loop* m_loop = nullptr;
  // Touched on the service's thread only.
  struct _GDBusNodeInfo* m_node = nullptr;
  struct _GDBusConnection* m_bus = nullptr;
  unsigned m_registration = 0;
  std::thread m_thread;
};
