#include "shell/linux/tray.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
#include "base/path_text.h"
#include "base/xdg_dirs.h"
#include "embedded/shell_resources.h"
#include "shell/linux/tray_indicator.h"
#include "shell/tray_menu.h"
#include "state/shipped_settings.h"

namespace {

using ChoiceHandler = std::function<void(std::string_view id)>;

// Owns the indicator and its menu; the icon leaves the tray with it.
class AppIndicatorTray final : public Tray {
 public:
  AppIndicatorTray(ChoiceHandler on_choice) : m_on_choice(std::move(on_choice)) {}
  ~AppIndicatorTray() override {
    if (m_indicator) g_object_unref(m_indicator);
    if (m_menu) g_object_unref(m_menu);
  }

  std::expected<void, std::string> build(const std::filesystem::path& icon_folder);
  void set_item_enabled(std::string_view id, bool enabled) override;
  void notify(const std::string& title, const std::string& text) override;

 private:
  ChoiceHandler m_on_choice;
  GtkWidget* m_menu = nullptr;
  AppIndicator* m_indicator = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> m_items;  // owned by the menu
  std::string m_icon_file;
};

std::filesystem::path icon_file_in(const std::filesystem::path& folder) {
  return folder / (std::string(shipped::kPackageName) + ".png");
}

std::expected<void, std::string> place_icon(const std::filesystem::path& folder) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name != "128x128.png" || file.bytes.empty()) continue;
    if (auto made = create_folders(folder, FileAccess::owner_only); !made) return made;
    return write_file_atomically(icon_file_in(folder), file.bytes, FileAccess::owner_only);
  }
  return std::unexpected("the program holds no icon");
}

// AppIndicator takes icons by name from a folder, so the built-in icon is written to a private
// folder of ours first: the session's runtime folder, else the cache, else the system's temporary
// folder. Where none takes it, the tray goes on with the desktop's stand-in for a missing icon:
// a missing icon is no reason to leave the player without sync.
std::filesystem::path icon_folder() {
  std::vector<std::filesystem::path> bases;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && std::filesystem::path(runtime).is_absolute()) bases.emplace_back(runtime);
  if (auto cache = xdg_cache_home(); !cache.empty()) bases.push_back(std::move(cache));
  std::error_code error;
  if (auto temporary = std::filesystem::temp_directory_path(error); !error) {
    bases.push_back(std::move(temporary));
  }
  std::string failures;
  for (const auto& base : bases) {
    const auto folder = base / std::string(shipped::kAppIdentifier) / "icons";
    const auto placed = place_icon(folder);
    if (placed) return folder;
    failures += (failures.empty() ? "" : "; ") + path_text(folder) + ": " + placed.error();
  }
  log_warning("The tray icon could not be written ({}); the tray shows without it", failures);
  if (bases.empty()) return {};
  return bases.front() / std::string(shipped::kAppIdentifier) / "icons";
}

std::expected<void, std::string> AppIndicatorTray::build(const std::filesystem::path& icon_folder) {
  m_icon_file = icon_file_in(icon_folder).native();
  m_menu = g_object_ref_sink(gtk_menu_new());
  GtkWidget* open_item = nullptr;
  for (const TrayItem& item : kTrayItems) {
    GtkWidget* entry = gtk_menu_item_new_with_label(std::string(item.text).c_str());
    if (!entry) return std::unexpected("menu item " + std::string(item.id));
    g_object_set_data(G_OBJECT(entry), "tray-id", const_cast<char*>(item.id.data()));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       const char* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "tray-id"));
                       static_cast<AppIndicatorTray*>(data)->m_on_choice(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry);
    m_items.emplace(item.id, entry);
    if (item.id == kTrayClickId) open_item = entry;
  }
  gtk_widget_show_all(m_menu);

  const std::string icon_path = icon_folder.native();
  // Where no tray host takes the indicator, the library shows a status icon instead and first
  // looks for the icon folder in the icon theme's search path, reading on past the path's end
  // when it is not there (libayatana-appindicator 0.5): the folder is put there beforehand.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_path.c_str());
  m_indicator = new_tray_indicator(std::string(shipped::kPackageName).c_str(),
                                   std::string(shipped::kPackageName).c_str(), icon_path.c_str());
  if (!m_indicator) return std::unexpected("tray icon");
  app_indicator_set_title(m_indicator, std::string(shipped::kProductName).c_str());
  app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
  // Most hosts keep the left click for the menu; where a host passes a secondary (middle) click
  // on, it opens the window.
  app_indicator_set_secondary_activate_target(m_indicator, open_item);
  app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

void AppIndicatorTray::set_item_enabled(std::string_view id, bool enabled) {
  if (const auto item = m_items.find(id); item != m_items.end()) {
    gtk_widget_set_sensitive(item->second, enabled);
  }
}

// Services that understand markup read it in the body, so outside text must stay text; the three
// characters markup gives a meaning are all that is escaped, since a service without markup shows
// an escaped apostrophe as it stands.
std::string as_markup_text(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void notification_sent(GObject* bus, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply) g_variant_unref(reply);
  if (!error) return;
  // Desktops without a notification service exist; the window still shows every outcome.
  log_warning("Couldn't show a notification: {}", error->message);
  g_error_free(error);
}

// Through the desktop's notification service (org.freedesktop.Notifications), asked over the
// session bus without waiting for its answer.
void AppIndicatorTray::notify(const std::string& title, const std::string& text) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    log_warning("Couldn't show a notification: {}", error ? error->message : "no session bus");
    if (error) g_error_free(error);
    return;
  }
  const std::string body = as_markup_text(text);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(std::string(shipped::kPackageName).c_str()));
  const std::string product(shipped::kProductName);
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", product.c_str(), 0u, m_icon_file.c_str(),
                                       title.c_str(), body.c_str(), nullptr, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
                         notification_sent, nullptr);
  g_object_unref(bus);
}

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> create_app_indicator_tray(
    ChoiceHandler on_choice) {
  const auto folder = icon_folder();
  auto tray = std::make_unique<AppIndicatorTray>(std::move(on_choice));
  if (auto built = tray->build(folder); !built) return std::unexpected(built.error());
  return tray;
}
