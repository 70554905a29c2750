/*
 * Builds the notification service out of the general fake bus service, giving it a one-method
 * interface and a fixed reply, and turns the recorded calls into the fields tests compare.
 */
#include "desktop/fake_notification_service.h"

#include <gio/gio.h>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

FakeNotificationService::FakeNotificationService()
    : m_service({"org.freedesktop.Notifications", "/org/freedesktop/Notifications", kIntrospection,
                 [](const BusCall&) { return g_variant_new("(u)", 1u); }}) {}

std::vector<ShownNotification> FakeNotificationService::wait_for(std::size_t count,
                                                                 std::chrono::milliseconds limit) {
  std::vector<ShownNotification> shown;
  for (const BusCall& call : m_service.wait_for_calls(count, limit)) {
    // Index 1 is skipped because it is a number, which text() cannot read. Fewer entries than
    // asked for come back when the limit passes first.
    shown.push_back({call.text(0), call.text(2), call.text(3), call.text(4)});
  }
  return shown;
}
