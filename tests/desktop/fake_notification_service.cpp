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

struct FakeNotificationService::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

FakeNotificationService::FakeNotificationService() : m_loop(new Loop) {
  m_thread = std::thread([this] { serve(); });
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_settled; });
}

FakeNotificationService::~FakeNotificationService() {
  // Queued on the service's context, so it also ends a loop that has yet to start running.
  g_main_context_invoke(
      m_loop->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      m_loop->loop);
  m_thread.join();
  delete m_loop;
}

std::vector<ShownNotification> FakeNotificationService::wait_for(std::size_t count,
                                                                 std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, limit, [&] { return m_shown.size() >= count; });
  return m_shown;
}

void FakeNotificationService::settle(bool owned) {
  std::scoped_lock lock(m_mutex);
  m_owned = owned;
  m_settled = true;
  m_changed.notify_all();
}

void FakeNotificationService::record(ShownNotification shown) {
  std::scoped_lock lock(m_mutex);
  m_shown.push_back(std::move(shown));
  m_changed.notify_all();
}

void FakeNotificationService::serve() {
  g_main_context_push_thread_default(m_loop->context);
  m_node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer data) {
        const auto text = [&](gsize index) {
          const char* value = nullptr;
          g_variant_get_child(parameters, index, "&s", &value);
          return std::string(value);
        };
        static_cast<FakeNotificationService*>(data)->record({text(0), text(2), text(3), text(4)});
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
      },
      nullptr,
      nullptr,
      {}};
  const guint owner = g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const char*, gpointer data) {
        auto* self = static_cast<FakeNotificationService*>(data);
        // The test's connection is shared: the object goes again with this service.
        self->m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
        self->m_registration = g_dbus_connection_register_object(
            bus, "/org/freedesktop/Notifications", self->m_node->interfaces[0], &vtable, self,
            nullptr, nullptr);
      },
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<FakeNotificationService*>(data)->settle(true);
      },
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<FakeNotificationService*>(data)->settle(false);
      },
      this, nullptr);
  g_main_loop_run(m_loop->loop);
  if (m_bus) {
    if (m_registration) g_dbus_connection_unregister_object(m_bus, m_registration);
    g_object_unref(m_bus);
  }
  g_bus_unown_name(owner);
  g_dbus_node_info_unref(m_node);
  g_main_context_pop_thread_default(m_loop->context);
}
