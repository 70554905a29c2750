/*
 * Looks at the running program from outside, as the desktop around it would. The tray menu is read
 * and clicked over the session bus, windows are found by parsing xwininfo and closed with an X
 * event, and processes are read from /proc. Nothing is cached: each question takes a new look, and
 * the waiting functions repeat it until the answer fits or the time is up.
 */
#include "desktop/desktop_probe.h"

#include <X11/Xlib.h>
#include <fmt/format.h>
#include <gio/gio.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kAppName = "example.tolmarin.dezezaviv";
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/tolmarin_dezezaviv/Menu";

// Returns null when there is no session bus, the call fails or no reply comes within five seconds.
// Otherwise the caller owns the result and has to unref it.
GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
               GVariant* parameters) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  return result;
}

// An unowned name makes GetNameOwner fail, so none means that the program is not on the bus, or
// not yet.
std::optional<std::string> program_bus_name() {
  GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", kAppName));
  if (!owner) return std::nullopt;
  const char* name = nullptr;
  // `&s` borrows the text from the reply, so it is copied before the reply is released.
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
  // Asks from the root item, 0, to any depth, -1, with an empty name list, which stands for all
  // properties.
  GVariant* layout = call(owner->c_str(), kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return items;
  // The reply is a revision followed by the root item, and an item is its id, its properties and
  // its children. Hence child 1 here and child 2 on the next line.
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
    // Items without a label, such as separators, are left out. If two items share a label, the
    // later one stays.
    if (g_variant_lookup(properties, "label", "&s", &label)) items[label] = item;
  }
  g_variant_unref(layout);
  return items;
}

}  // namespace

// Gives label to id, the id being what click_tray_item takes. An empty menu counts as not there
// yet, and a limit of zero returns none without looking.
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
  // Unlike wait_for_tray_menu this looks at least once, even with a limit of zero. A missing item
  // counts as not matching, whichever state is asked for.
  do {
    const auto seen = read_tray_menu();
    const auto item = seen.find(label);
    if (item != seen.end() && item->second.enabled == enabled) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// True says that the menu answered the call, not that the click has had its effect; callers have
// to wait for that separately.
bool click_tray_item(int id) {
  const auto owner = program_bus_name();
  if (!owner) return false;
  GVariant* result = call(owner->c_str(), kMenuPath, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (result) g_variant_unref(result);
  return result != nullptr;
}

namespace {

// Empty when the command cannot be started and also when it prints nothing; its exit status is not
// looked at. Lines longer than the buffer arrive in pieces and are joined again.
std::string command_output(const std::string& command) {
  FILE* probe = ::popen(command.c_str(), "r");
  if (!probe) return "";
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), probe)) output += buffer.data();
  ::pclose(probe);
  return output;
}

// The shown window with this title and at least this width.
std::optional<unsigned long> shown_window(const std::string& title, int min_width) {
  // Captures the id, width and height. In `0x400007 "Title": ("a" "A")  480x640+0+0` these are
  // 0x400007, 480 and 640. The title becomes part of the pattern, so punctuation in it has its
  // regex meaning.
  const std::regex window_line("^\\s*(0x[0-9a-f]+) \"" + title + "\":.*\\s(\\d+)x(\\d+)\\+");
  std::istringstream tree(command_output("xwininfo -root -tree 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, window_line) || std::stoi(match[2]) < min_width) continue;
    const std::string info = command_output("xwininfo -id " + match[1].str() + " 2>/dev/null");
    // The tree lists unmapped windows too, so each candidate is asked for its state. IsViewable
    // means that the window and all its ancestors are mapped.
    if (info.find("Map State: IsViewable") != std::string::npos) {
      return std::stoul(match[1].str(), nullptr, 16);
    }
  }
  return std::nullopt;
}

// The tray's fallback icon carries the window's title, so the window is told apart by its size:
// it can never be narrower than 400 pixels.
std::optional<unsigned long> main_window_id() { return shown_window("Tolmarin Dezezaviv", 400); }

}  // namespace

// The condition is tested before the clock, so it runs at least once, and success on the last try
// still counts.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool main_window_shown() { return main_window_id().has_value(); }

bool window_shown(const std::string& title) { return shown_window(title, 0).has_value(); }

// A hidden window still exists, so this can be true while window_shown is false. Errors go to
// /dev/null, which leaves the output empty for an unknown id. The id 4194311 is passed as
// 0x400007.
bool x_window_exists(unsigned long id) {
  return !command_output(fmt::format("xwininfo -id {:#x} 2>/dev/null", id)).empty();
}

// Sends the close request a window manager sends, so the program decides what closing does. True
// means the event was sent, not that the window has gone.
bool close_window(const std::string& title) {
  const auto window = shown_window(title, title == "Tolmarin Dezezaviv" ? 400 : 0);
  if (!window) return false;
  Display* display = ::XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = ::XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(::XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  const bool sent = ::XSendEvent(display, *window, False, NoEventMask, &event) != 0;
  ::XCloseDisplay(display);
  return sent;
}

namespace {

struct ProcessLine {
  pid_t pid = 0;
  std::string name;
  char state = 0;
  pid_t ppid = 0;
};

std::vector<ProcessLine> all_processes() {
  std::vector<ProcessLine> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries of /proc that are not processes have no such line, and a process may end during the
    // walk; both are skipped.
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, so read from its closing bracket.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessLine process;
    process.pid = std::stoi(line.substr(0, open));
    process.name = line.substr(open + 1, close - open - 1);
    // Two characters past the bracket is the state. From `42 (Web Content) S 7` come pid 42, name
    // "Web Content", state S and parent 7.
    std::istringstream rest(line.substr(close + 2));
    rest >> process.state >> process.ppid;
    processes.push_back(process);
  }
  return processes;
}

}  // namespace

std::vector<pid_t> webkit_processes_under(pid_t ancestor) {
  const auto processes = all_processes();
  std::vector<pid_t> family{ancestor};
  std::vector<pid_t> found;
  // The list grows while it is walked, so it is indexed rather than iterated. With 10 the parent
  // of 20 and 20 the parent of WebKit process 21, it becomes 10, 20, 21 and the result is 21.
  // Zombies are passed over.
  for (std::size_t next = 0; next < family.size(); ++next) {
    for (const ProcessLine& process : processes) {
      if (process.ppid != family[next] || process.state == 'Z') continue;
      family.push_back(process.pid);
      if (process.name.starts_with("WebKit")) found.push_back(process.pid);
    }
  }
  return found;
}

// Looks at direct children alone and compares with "tolmarin-dezeza", the first 15 characters. The
// state is not checked, so a zombie host is still listed.
std::vector<pid_t> window_hosts_of(pid_t program) {
  std::vector<pid_t> hosts;
  for (const ProcessLine& process : all_processes()) {
    // The kernel keeps 15 characters of the name, and a zombie keeps no command line.
    if (process.ppid == program &&
        process.name == std::string_view("tolmarin-dezezaviv").substr(0, 15)) {
      hosts.push_back(process.pid);
    }
  }
  return hosts;
}

// A zombie keeps its /proc folder until its parent reaps it, so for one both this and
// process_running are false.
bool process_gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

bool process_running(pid_t pid) {
  for (const ProcessLine& process : all_processes()) {
    if (process.pid == pid) return process.state != 'Z';
  }
  return false;
}

// Finds the name anywhere in a line of the process's memory map, so part of a file name is enough.
// A process that has ended gives false.
bool maps_library(pid_t pid, std::string_view name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}
