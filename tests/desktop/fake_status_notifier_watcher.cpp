/*
 * Stands in for the tray's watcher by recording registrations through the general fake bus
 * service; the first recorded call supplies the item.
 */
#include "desktop/fake_status_notifier_watcher.h"

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg type="s" direction="in"/>
    </method>
  </interface>
</node>)";

}  // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher()
    : m_service({"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kIntrospection,
                 [](const BusCall&) { return nullptr; }}) {}

std::optional<std::string> FakeStatusNotifierWatcher::wait_for_item(
    std::chrono::milliseconds limit) {
  const auto calls = m_service.wait_for_calls(1, limit);
  if (calls.empty()) return std::nullopt;
  return calls.front().text(0);
}
