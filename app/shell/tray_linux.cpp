/*
 * Puts the program's icon and menu in the tray through AppIndicator. The built-in icon is first
 * written to a folder, then the menu is built from the portable item list, and last the indicator
 * is created from both. A chosen item's id goes straight to the handler given at creation. A
 * failing step returns a short text naming what failed.
 */
#include "shell/tray_linux.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>

#include "base/file_io.h"
#include "base/xdg_dirs.h"
#include "embedded/shell_resources.h"
#include "state/shipped_settings.h"
#include "shell/tray_menu.h"

namespace {

using ChoiceHandler = std::function<void(std::string_view id)>;

// Owns the indicator and its menu; the icon leaves the tray with it.
class AppIndicatorTray final : public Tray {
 public:
  AppIndicatorTray(ChoiceHandler on_choice) : m_on_choice(std::move(on_choice)) {}
  // Either pointer is still null when build stopped early, hence the checks.
  ~AppIndicatorTray() override {
    if (m_indicator) g_object_unref(m_indicator);
    if (m_menu) g_object_unref(m_menu);
  }

  std::expected<void, std::string> build(const std::filesystem::path& icon_folder);

 private:
  ChoiceHandler m_on_choice;
  GtkWidget* m_menu = nullptr;
  AppIndicator* m_indicator = nullptr;
};

// AppIndicator takes icons by name from a folder, so the built-in icon is written to a private
// folder of ours first.
std::filesystem::path icon_folder() {
  // A runtime folder that is unset or not absolute is passed over for the cache folder, and the
  // temporary folder is the last resort.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base = runtime && std::filesystem::path(runtime).is_absolute()
                                   ? std::filesystem::path(runtime)
                                   : xdg_cache_home();
  if (base.empty()) base = std::filesystem::temp_directory_path();
  return base / std::string(shipped::kAppIdentifier) / "icons";
}

// Gives false when the wanted picture is absent or empty, as well as when writing fails.
bool place_icon(const std::filesystem::path& folder) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name != "128x128.png" || file.bytes.empty()) continue;
    return create_folders(folder, FileAccess::owner_only) &&
           write_file_atomically(folder / (std::string(shipped::kPackageName) + ".png"),
                                 file.bytes, FileAccess::owner_only);
  }
  return false;
}

std::expected<void, std::string> AppIndicatorTray::build(const std::filesystem::path& icon_folder) {
  // A new menu has a floating reference; sinking it makes it ours, which the destructor gives
  // back.
  m_menu = g_object_ref_sink(gtk_menu_new());
  GtkWidget* open_item = nullptr;
  for (const TrayItem& item : kTrayItems) {
    GtkWidget* entry = gtk_menu_item_new_with_label(std::string(item.text).c_str());
    if (!entry) return std::unexpected("menu item " + std::string(item.id));
    // Only the pointer is stored, so the id's text must outlive the menu and end in a null
    // character, as it is read back as a C string.
    g_object_set_data(G_OBJECT(entry), "tray-id", const_cast<char*>(item.id.data()));
    // The handler receives this object's address, so the tray must stay where it is in memory
    // while the menu can be used.
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       const char* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "tray-id"));
                       static_cast<AppIndicatorTray*>(data)->m_on_choice(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry);
    // Remembered for the secondary click set further down.
    if (item.id == kTrayClickId) open_item = entry;
  }
  // GTK widgets start hidden, so without this the entries would not appear.
  gtk_widget_show_all(m_menu);

  const std::string icon_path = icon_folder.native();
  // The second name is the icon's: it must equal the file name place_icon used, without ".png".
  m_indicator = app_indicator_new_with_path(
      std::string(shipped::kPackageName).c_str(), std::string(shipped::kPackageName).c_str(),
      APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_path.c_str());
  if (!m_indicator) return std::unexpected("tray icon");
  app_indicator_set_title(m_indicator, std::string(shipped::kProductName).c_str());
  app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
  // Most hosts keep the left click for the menu; where a host passes a secondary (middle) click
  // on, it opens the window.
  app_indicator_set_secondary_activate_target(m_indicator, open_item);
  // A new indicator is passive, which hosts normally hide, so it is made active once the menu is
  // attached.
  app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> create_app_indicator_tray(
    ChoiceHandler on_choice) {
  const auto folder = icon_folder();
  // The icon has to be on disk before the indicator looks it up by name.
  if (!place_icon(folder)) return std::unexpected("app icon");
  auto tray = std::make_unique<AppIndicatorTray>(std::move(on_choice));
  if (auto built = tray->build(folder); !built) return std::unexpected(built.error());
  return tray;
}
