#include "desktop/desktop_probe.h"

#include <gio/gio.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kAppName = "example.tolmarin.dezezaviv";
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/tolmarin_dezezaviv/Menu";

GVariant* call(const char* destination, const char* path, const char* interface,
               const char* method, GVariant* parameters) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus, destination, path, interface, method,
                                                 parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                 5000, nullptr, nullptr);
  g_object_unref(bus);
  return result;
}

std::optional<std::string> program_bus_name() {
  GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", kAppName));
  if (!owner) return std::nullopt;
  const char* name = nullptr;
  g_variant_get(owner, "(&s)", &name);
  std::string unique(name);
  g_variant_unref(owner);
  return unique;
}

}  // namespace

namespace {

struct TrayItemSeen {
  int id = 0;
  bool enabled = true;  // dbusmenu leaves the property out for an enabled item
};

// The program's tray menu as the tray host reads it; empty while it does not answer.
std::map<std::string, TrayItemSeen> read_tray_menu() {
  std::map<std::string, TrayItemSeen> items;
  const auto owner = program_bus_name();
  if (!owner) return items;
  GVariant* layout = call(owner->c_str(), kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return items;
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    TrayItemSeen item;
    g_variant_get_child(child, 0, "i", &item.id);
    GVariant* properties = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) item.enabled = enabled;
    if (g_variant_lookup(properties, "label", "&s", &label)) items[label] = item;
  }
  g_variant_unref(layout);
  return items;
}

}  // namespace

std::optional<std::map<std::string, int>> wait_for_tray_menu(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto seen = read_tray_menu();
    if (!seen.empty()) {
      std::map<std::string, int> items;
      for (const auto& [label, item] : seen) items[label] = item.id;
      return items;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

bool wait_for_tray_item_enabled(const std::string& label, bool enabled,
                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    const auto seen = read_tray_menu();
    const auto item = seen.find(label);
    if (item != seen.end() && item->second.enabled == enabled) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool click_tray_item(int id) {
  const auto owner = program_bus_name();
  if (!owner) return false;
  GVariant* result = call(owner->c_str(), kMenuPath, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (result) g_variant_unref(result);
  return result != nullptr;
}

namespace {

std::string command_output(const std::string& command) {
  FILE* probe = ::popen(command.c_str(), "r");
  if (!probe) return "";
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), probe)) output += buffer.data();
  ::pclose(probe);
  return output;
}

}  // namespace

bool main_window_shown() {
  // The tray's fallback icon carries the same title, so the window is told apart by its size:
  // it can never be narrower than 400 pixels.
  const std::regex window_line(R"re(^\s*(0x[0-9a-f]+) "Tolmarin Dezezaviv":.*\s(\d+)x(\d+)\+)re");
  std::istringstream tree(command_output("xwininfo -root -tree 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, window_line) || std::stoi(match[2]) < 400) continue;
    const std::string info = command_output("xwininfo -id " + match[1].str() + " 2>/dev/null");
    if (info.find("Map State: IsViewable") != std::string::npos) return true;
  }
  return false;
}

int webkit_processes_of(pid_t parent) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, so read from its closing bracket.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && name.starts_with("WebKit")) ++count;
  }
  return count;
}
