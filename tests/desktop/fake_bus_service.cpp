/*
 * Answers D-Bus calls from a GLib main loop on a context and thread of its own, so a test can
 * block while calls are served. The constructor starts the thread and waits for the name to be
 * acquired or lost. Each call is then answered and stored on that thread, and waiting tests are
 * woken through one mutex and condition variable. The destructor ends the loop and joins the
 * thread before freeing the loop.
 */
#include "desktop/fake_bus_service.h"

#include <gio/gio.h>

std::string BusCall::text(std::size_t index) const {
  const char* value = nullptr;
  // "&s" borrows the string from the variant, so nothing is freed here; the return copies it. The
  // argument at this index must exist and be a string.
  g_variant_get_child(parameters.get(), index, "&s", &value);
  return value;
}

struct FakeBusService::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

FakeBusService::FakeBusService(BusServiceShape shape)
    : m_shape(std::move(shape)), m_loop(new Loop) {
  m_thread = std::thread([this] { serve(); });
  std::unique_lock lock(m_mutex);
  // The flag covers a name settled before this wait begins. After 30 seconds without an outcome,
  // m_owned is still false.
  m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_settled; });
}

FakeBusService::~FakeBusService() {
  // Queued on the service's context, so it also ends a loop that has yet to start running.
  g_main_context_invoke(
      m_loop->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      m_loop->loop);
  // serve() uses the loop and its context up to its last line, so both must outlive the thread.
  m_thread.join();
  delete m_loop;
}

std::vector<BusCall> FakeBusService::wait_for_calls(std::size_t count,
                                                    std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  m_changed.wait_for(lock, limit, [&] { return m_calls.size() >= count; });
  return m_calls;
}

void FakeBusService::settle(bool owned) {
  std::scoped_lock lock(m_mutex);
  m_owned = owned;
  m_settled = true;
  m_changed.notify_all();
}

void FakeBusService::record(BusCall call) {
  std::scoped_lock lock(m_mutex);
  m_calls.push_back(std::move(call));
  m_changed.notify_all();
}

void FakeBusService::serve() {
  // GLib delivers the name and method callbacks to the context that is the thread's default when
  // they are set up, so this comes before g_bus_own_name.
  g_main_context_push_thread_default(m_loop->context);
  m_node = g_dbus_node_info_new_for_xml(m_shape.introspection.c_str(), nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeBusService*>(data);
        // The extra reference keeps the arguments readable after the invocation is finished and
        // releases its own.
        BusCall call{sender, method,
                     std::shared_ptr<GVariant>(g_variant_ref(parameters), g_variant_unref)};
        GVariant* reply = self->m_shape.reply(call);
        // Stored before the reply goes out, so a caller that has its answer can rely on the call
        // being in the list. The reply is built first because this moves the call away.
        self->record(std::move(call));
        g_dbus_method_invocation_return_value(invocation, reply);
      },
      nullptr,
      nullptr,
      {}};
  const guint owner = g_bus_own_name(
      G_BUS_TYPE_SESSION, m_shape.name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const char*, gpointer data) {
        auto* self = static_cast<FakeBusService*>(data);
        // The test's connection is shared: the object goes again with this service.
        self->m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
        // Registered once the bus is connected but before the name is requested, so whoever sees
        // the name finds the object.
        self->m_registration = g_dbus_connection_register_object(
            bus, self->m_shape.object_path.c_str(), self->m_node->interfaces[0], &vtable, self,
            nullptr, nullptr);
      },
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<FakeBusService*>(data)->settle(true);
      },
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<FakeBusService*>(data)->settle(false);
      },
      this, nullptr);
  g_main_loop_run(m_loop->loop);
  // Stays null when no bus connection was made, as the name is then reported lost without the
  // first callback.
  if (m_bus) {
    if (m_registration) g_dbus_connection_unregister_object(m_bus, m_registration);
    g_object_unref(m_bus);
  }
  g_bus_unown_name(owner);
  g_dbus_node_info_unref(m_node);
  g_main_context_pop_thread_default(m_loop->context);
}
