#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Asks the user for one folder, starting in `start` (else the home folder, not the empty "Recent"
// view). `done` runs on the UI thread with the folder's path as text, or none when the dialog was
// cancelled.
void choose_folder(GtkWindow* parent, const std::string& title,
                   const std::optional<std::filesystem::path>& start,
                   std::function<void(std::optional<std::string>)> done);
