#include "shell/linux/tray_indicator.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "base/log.h"

namespace {

struct TrayIndicator {
  AppIndicator parent;
  bool wants_status_icon;          // no StatusNotifier host holds the indicator
  GtkStatusIcon* status_icon;      // the stand-in icon, once an X tray is there
  GtkClipboard* x_tray_selection;  // the screen's tray selection, watched for a tray
};

struct TrayIndicatorClass {
  AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(TrayIndicator, tray_indicator, APP_INDICATOR_TYPE)

TrayIndicator* as_tray_indicator(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, tray_indicator_get_type(), TrayIndicator);
}

AppIndicatorClass* library_class() { return APP_INDICATOR_CLASS(tray_indicator_parent_class); }

// An X tray owns the selection "_NET_SYSTEM_TRAY_S<screen>" for as long as it runs.
GdkAtom x_tray_selection_name(GdkDisplay* display) {
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  return gdk_atom_intern(("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), FALSE);
}

bool x_tray_present(GdkDisplay* display, GdkAtom selection) {
  return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                            gdk_x11_atom_to_xatom_for_display(display, selection)) != None;
}

void show_status_icon_where_held(TrayIndicator* self);

void x_tray_changed(GtkClipboard*, GdkEvent*, gpointer self) {
  show_status_icon_where_held(as_tray_indicator(self));
}

void show_status_icon_where_held(TrayIndicator* self) {
  if (!self->wants_status_icon || self->status_icon) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    const GdkAtom selection = x_tray_selection_name(display);
    if (!self->x_tray_selection) {
      self->x_tray_selection = gtk_clipboard_get_for_display(display, selection);
      g_signal_connect(self->x_tray_selection, "owner-change", G_CALLBACK(x_tray_changed), self);
    }
    if (!x_tray_present(display, selection)) {
      log_info("No tray on this display yet: the icon appears when one starts");
      return;
    }
  }
  self->status_icon = library_class()->fallback(APP_INDICATOR(self));
}

void remove_status_icon(TrayIndicator* self) {
  if (!self->status_icon) return;
  library_class()->unfallback(APP_INDICATOR(self), self->status_icon);
  self->status_icon = nullptr;
}

// Called by the library whenever no StatusNotifier host holds the indicator. The icon stays ours:
// the library would only remove one it had made.
GtkStatusIcon* status_icon_wanted(AppIndicator* indicator) {
  TrayIndicator* self = as_tray_indicator(indicator);
  self->wants_status_icon = true;
  show_status_icon_where_held(self);
  return nullptr;
}

void connection_changed(AppIndicator* indicator, gboolean connected, gpointer) {
  if (!connected) return;
  TrayIndicator* self = as_tray_indicator(indicator);
  self->wants_status_icon = false;
  remove_status_icon(self);
}

void tray_indicator_dispose(GObject* object) {
  TrayIndicator* self = as_tray_indicator(object);
  if (self->x_tray_selection) {
    g_signal_handlers_disconnect_by_data(self->x_tray_selection, self);
    self->x_tray_selection = nullptr;
  }
  remove_status_icon(self);
  G_OBJECT_CLASS(tray_indicator_parent_class)->dispose(object);
}

void tray_indicator_init(TrayIndicator* self) {
  g_signal_connect(self, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(connection_changed),
                   nullptr);
}

void tray_indicator_class_init(TrayIndicatorClass* type) {
  G_OBJECT_CLASS(type)->dispose = tray_indicator_dispose;
  type->parent_class.fallback = status_icon_wanted;
}

}  // namespace

AppIndicator* new_tray_indicator(const char* id, const char* icon_name, const char* icon_folder) {
  // The category is given by its nick, as the library's own constructors give it.
  return APP_INDICATOR(g_object_new(tray_indicator_get_type(), "id", id, "category",
                                    "ApplicationStatus", "icon-name", icon_name, "icon-theme-path",
                                    icon_folder, nullptr));
}
