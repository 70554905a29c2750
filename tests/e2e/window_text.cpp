/*
 * Reads the program's window from outside, over the accessibility bus, into a flat list of items.
 * read_program_window() goes from the registry to the running application, to its windows and to
 * the web document inside one, and collect() then walks that document's tree in order. Bus wraps
 * the calls; a failed one turns into an empty value, so a page that changes during a read yields a
 * thinner view rather than an error. wait_for_window() makes up for this by reading afresh until
 * its condition holds or time runs out.
 */
#include "window_text.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace {

constexpr const char* kProgramName = "tolmarin-dezezaviv";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC, an embedded child
// Applies to each call and not to a whole read, which makes many calls.
constexpr int kCallTimeoutMs = 3000;
constexpr int kDeepest = 64;

// One object on the accessibility bus: the connection that owns it and its path.
struct Node {
  std::string bus;
  std::string path;
};

// The reader speaks the AT-SPI protocol with plain, synchronous D-Bus calls. (libatspi would
// do the same, but it dispatches the program's change signals inside its own calls and can
// deadlock there while the page is changing, which is exactly when a test reads it.)
class Bus {
 public:
  // Accessibility traffic has a bus of its own; the session bus is needed only to ask for its
  // address.
  static std::optional<Bus> connect() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return std::nullopt;
    GVariant* answer = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    g_object_unref(session);
    if (!answer) return std::nullopt;
    const char* address = nullptr;
    g_variant_get(answer, "(&s)", &address);
    // The address still points into the answer, which is therefore released only after connecting.
    // The message bus flag makes GLib say Hello, without which the bus would not route calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(answer);
    if (!bus) return std::nullopt;
    return Bus(bus);
  }

  // The moved-from object is left with null, so the one reference is released once.
  Bus(Bus&& other) noexcept : m_bus(std::exchange(other.m_bus, nullptr)) {}
  ~Bus() {
    if (m_bus) g_object_unref(m_bus);
  }

  // The answer of one method call, or null when it failed.
  GVariant* call(const Node& node, const char* interface, const char* method, GVariant* arguments,
                 const char* answer_type) const {
    // Floating arguments are consumed by the call. An answer of another type than answer_type
    // counts as a failure, so callers can unpack without checking; they must unref what they get.
    return g_dbus_connection_call_sync(m_bus, node.bus.c_str(), node.path.c_str(), interface,
                                       method, arguments, G_VARIANT_TYPE(answer_type),
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  }

  std::string text_answer(const Node& node, const char* interface, const char* method,
                          GVariant* arguments = nullptr) const {
    GVariant* answer = call(node, interface, method, arguments, "(s)");
    if (!answer) return "";
    // "&s" lends a pointer into the answer, so the text is copied before the unref.
    const char* text = nullptr;
    g_variant_get(answer, "(&s)", &text);
    std::string result = text ? text : "";
    g_variant_unref(answer);
    return result;
  }

  // One property of the Accessible interface; null when it could not be read.
  GVariant* property(const Node& node, const char* name) const {
    GVariant* answer = call(node, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", kAccessible, name), "(v)");
    if (!answer) return nullptr;
    GVariant* value = nullptr;
    // Unpacking "v" gives a reference of its own: the value outlives the answer, and the caller
    // has to unref it.
    g_variant_get(answer, "(v)", &value);
    g_variant_unref(answer);
    return value;
  }

  std::string name(const Node& node) const {
    GVariant* value = property(node, "Name");
    if (!value) return "";
    std::string result = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                             ? g_variant_get_string(value, nullptr)
                             : "";
    g_variant_unref(value);
    return result;
  }

  // The role's standard name ("push button"), from its number: WebKit answers GetRole but not
  // GetRoleName.
  std::string role(const Node& node) const {
    GVariant* answer = call(node, kAccessible, "GetRole", nullptr, "(u)");
    if (!answer) return "";
    guint32 role = 0;
    g_variant_get(answer, "(u)", &role);
    g_variant_unref(answer);
    char* name = atspi_role_get_name(static_cast<AtspiRole>(role));
    std::string text = name ? name : "";
    g_free(name);
    return text;
  }

  // By count and index, as screen readers walk: a GTK socket holding the page answers
  // GetChildren with nothing but GetChildAtIndex with the page.
  std::vector<Node> children(const Node& node) const {
    std::vector<Node> nodes;
    GVariant* count = property(node, "ChildCount");
    if (!count) return nodes;
    const gint32 children =
        g_variant_is_of_type(count, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(count) : 0;
    g_variant_unref(count);
    // The limit keeps an absurd count from stalling the read; a negative count gives no children.
    for (gint32 i = 0; i < children && i < 1000; ++i) {
      GVariant* answer =
          call(node, kAccessible, "GetChildAtIndex", g_variant_new("(i)", i), "((so))");
      // The page may have changed since the count was read, so a child that is gone is skipped and
      // the others are kept.
      if (!answer) continue;
      const char* bus = nullptr;
      const char* path = nullptr;
      g_variant_get(answer, "((&s&o))", &bus, &path);
      nodes.push_back({bus, path});
      g_variant_unref(answer);
    }
    return nodes;
  }

  std::string attribute(const Node& node, const char* key) const {
    GVariant* answer = call(node, kAccessible, "GetAttributes", nullptr, "(a{ss})");
    if (!answer) return "";
    GVariant* attributes = g_variant_get_child_value(answer, 0);
    const char* value = nullptr;
    std::string result;
    // The found value points into the attributes, so it too is copied before they are released.
    if (g_variant_lookup(attributes, key, "&s", &value)) result = value;
    g_variant_unref(attributes);
    g_variant_unref(answer);
    return result;
  }

  bool has_state(const Node& node, AtspiStateType state) const {
    GVariant* answer = call(node, kAccessible, "GetState", nullptr, "(au)");
    if (!answer) return false;
    GVariant* words = g_variant_get_child_value(answer, 0);
    const auto index = static_cast<gsize>(state);
    bool set = false;
    // The states come as a set of bits in 32-bit words: state 40 is bit 8 of word 1. A state
    // beyond the words received counts as not set.
    if (index / 32 < g_variant_n_children(words)) {
      guint32 word = 0;
      g_variant_get_child(words, index / 32, "u", &word);
      set = (word >> (index % 32)) & 1u;
    }
    g_variant_unref(words);
    g_variant_unref(answer);
    return set;
  }

  // The whole text of an object that has the Text interface; empty for any other.
  std::string text(const Node& node) const {
    // The end offset -1 asks for everything up to the end of the text.
    return text_answer(node, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1));
  }

  std::optional<guint> process_of(const std::string& bus_name) const {
    // This question goes to the bus itself, which knows the process behind each connection.
    GVariant* answer = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!answer) return std::nullopt;
    guint pid = 0;
    g_variant_get(answer, "(u)", &pid);
    g_variant_unref(answer);
    return pid;
  }

 private:
  explicit Bus(GDBusConnection* bus) : m_bus(bus) {}
  GDBusConnection* m_bus;
};

// Drops the marks of embedded children first, so that blanks around them are trimmed as well: "
// Sync\n" has its first letter at 2 and its last at 5, which gives the 4 characters "Sync". Line
// breaks inside the text stay, and collect() depends on them.
std::string trimmed(std::string text) {
  for (std::size_t at; (at = text.find(kObjectReplacement)) != std::string::npos;) {
    text.erase(at, kObjectReplacement.size());
  }
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\n");
  return text.substr(first, last - first + 1);
}

bool is_control(const std::string& role) {
  return role == "push button" || role == "check box" || role == "entry" || role == "image" ||
         role == "link" || role == "toggle button" || role == "radio button";
}

// Adds the node's own item before those of its children, so the list follows the order of the
// tree. A node without text adds nothing itself, but its children are still visited.
void collect(const Bus& bus, const Node& node, std::vector<WindowItem>& items, int depth) {
  if (depth > kDeepest) return;
  const std::string role = bus.role(node);
  std::string text = trimmed(bus.text(node));
  // Only controls fall back to their name; any other object without text is left out.
  if (text.empty() && is_control(role)) text = trimmed(bus.name(node));
  const std::size_t at = items.size();
  if (!text.empty()) {
    items.push_back({role, bus.attribute(node, "id"), text,
                     bus.has_state(node, ATSPI_STATE_ENABLED),
                     bus.has_state(node, ATSPI_STATE_CHECKED)});
  }
  for (const Node& child : bus.children(node)) collect(bus, child, items, depth + 1);
  // A container whose text is its children's lines joined (a folder's list item) would show
  // them twice; its children stand for it.
  if (!text.empty() && text.find('\n') != std::string::npos && items.size() > at + 1) {
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

// The web document inside the window: the page's own accessible tree starts there.
std::optional<Node> find_document(const Bus& bus, const Node& node, int depth) {
  // Counted from the window, which is depth 0; a branch that goes deeper is given up and the
  // search continues with its siblings.
  if (depth > 16) return std::nullopt;
  if (bus.role(node) == "document web") return node;
  for (const Node& child : bus.children(node)) {
    if (auto document = find_document(bus, child, depth + 1)) return document;
  }
  return std::nullopt;
}

}  // namespace

// The pointer leads into this view's items, so it must not outlive the view. The first match wins.
const WindowItem* WindowView::find(std::string_view id) const {
  for (const WindowItem& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The text must lie within a single item; a phrase split over two items is not found.
bool WindowView::shows(std::string_view text) const {
  for (const WindowItem& item : items) {
    if (item.text.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string WindowView::describe() const {
  std::string text = shown ? "window shown\n" : "window not shown\n";
  for (const WindowItem& item : items) {
    // A disabled button with the id "sync" reads "  [push button#sync] Sync now (disabled)".
    text += "  [" + item.role + (item.id.empty() ? "" : "#" + item.id) + "] " + item.text;
    if (!item.enabled) text += " (disabled)";
    if (item.checked) text += " (checked)";
    text += "\n";
  }
  return text;
}

// Gives nothing when the bus cannot be reached, the program is not listed, or no window has a
// document with items yet. Callers treat these alike and try again.
std::optional<WindowView> read_program_window() {
  auto bus = Bus::connect();
  if (!bus) return std::nullopt;
  const Node registry{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
  for (const Node& application : bus->children(registry)) {
    if (bus->name(application) != kProgramName) continue;
    // A copy that has just been ended may still be listed for a moment.
    const auto pid = bus->process_of(application.bus);
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (!pid || ::kill(static_cast<pid_t>(*pid), 0) != 0) continue;
    for (const Node& window : bus->children(application)) {
      const auto document = find_document(*bus, window, 0);
      if (!document) continue;
      WindowView view;
      view.shown = bus->has_state(window, ATSPI_STATE_SHOWING);
      collect(*bus, *document, view.items, 0);
      // A document without items is a page not yet filled, so the search moves on instead of
      // returning an empty view.
      if (!view.items.empty()) return view;
    }
  }
  return std::nullopt;
}

WindowWait wait_for_window(const std::function<bool(const WindowView&)>& done,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  WindowWait wait;
  while (true) {
    // A read that fails leaves the previous view in wait.last, so that a timeout can still report
    // what was last seen.
    if (auto view = read_program_window()) {
      wait.last = std::move(*view);
      if (done(wait.last)) {
        wait.held = true;
        return wait;
      }
    }
    // Checked after the read, so there is at least one try, and a slow read can run past the
    // limit.
    if (std::chrono::steady_clock::now() > deadline) return wait;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}
