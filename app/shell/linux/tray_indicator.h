#pragma once

#include <libayatana-appindicator/app-indicator.h>

// An AppIndicator whose stand-in X tray icon exists only while an X tray is there to hold it.
//
// Where no StatusNotifier host takes the indicator, the library shows a GtkStatusIcon instead. That
// icon's window loads the theme and fonts, a few megabytes for the program's whole life, and on a
// display without any tray nobody ever sees it. So the icon is made when the display has an X tray
// (a system tray manager), and a tray that starts after the program (a panel at login) gets it
// then. A StatusNotifier host that appears later takes the indicator's place and the icon goes.
// Displays other than X keep the library's own behaviour.
AppIndicator* new_tray_indicator(const char* id, const char* icon_name, const char* icon_folder);
