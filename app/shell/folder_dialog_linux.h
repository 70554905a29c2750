#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

// Asks the user for one folder. `done` runs on the UI thread with the folder's path as text, or
// none when the dialog was cancelled.
void choose_folder(GtkWindow* parent, const std::string& title,
                   std::function<void(std::optional<std::string>)> done);
