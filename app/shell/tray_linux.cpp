#include "shell/tray_linux.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>

#include "base/file_io.h"
#include "base/xdg_dirs.h"
#include "embedded/shell_resources.h"
#include "shell/shipped_settings.h"

namespace {

struct TrayItem {
  const char* id;
  const char* text;
};

constexpr TrayItem kItems[] = {
    {"open", "Open Tolmarin Dezezaviv"},
    {"sync", "Sync now"},
    {"update", "Check for updates"},
    {"quit", "Quit"},
};

// AppIndicator takes icons by name from a folder, so the built-in icon is written to a private
// folder of ours first.
std::filesystem::path icon_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base = runtime && std::filesystem::path(runtime).is_absolute()
                                   ? std::filesystem::path(runtime)
                                   : xdg_cache_home();
  if (base.empty()) base = std::filesystem::temp_directory_path();
  return base / std::string(shipped::kAppIdentifier) / "icons";
}

bool place_icon(const std::filesystem::path& folder) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name != "128x128.png" || file.bytes.empty()) continue;
    return create_folders(folder, FileAccess::owner_only) &&
           write_file_atomically(folder / (std::string(shipped::kPackageName) + ".png"),
                                 file.bytes, FileAccess::owner_only);
  }
  return false;
}

}  // namespace

std::expected<void, std::string> create_tray(std::function<void(std::string_view id)> on_choice) {
  const auto folder = icon_folder();
  if (!place_icon(folder)) return std::unexpected("app icon");

  // The handler lives as long as the menu, which lives as long as the process.
  auto* handler = new std::function<void(std::string_view)>(std::move(on_choice));
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open_item = nullptr;
  for (const TrayItem& item : kItems) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text);
    if (!entry) return std::unexpected(std::string("menu item ") + item.id);
    g_object_set_data(G_OBJECT(entry), "tray-id", const_cast<char*>(item.id));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       const char* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "tray-id"));
                       (*static_cast<std::function<void(std::string_view)>*>(data))(id);
                     }),
                     handler);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    if (std::string_view(item.id) == "open") open_item = entry;
  }
  gtk_widget_show_all(menu);

  const std::string icon_path = folder.native();
  AppIndicator* indicator = app_indicator_new_with_path(
      std::string(shipped::kPackageName).c_str(), std::string(shipped::kPackageName).c_str(),
      APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_path.c_str());
  if (!indicator) return std::unexpected("tray icon");
  app_indicator_set_title(indicator, std::string(shipped::kProductName).c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // Most hosts keep the left click for the menu; where a host passes a secondary (middle) click
  // on, it opens the window.
  app_indicator_set_secondary_activate_target(indicator, open_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}
