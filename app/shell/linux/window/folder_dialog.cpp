/*
 * Shows a native folder chooser without blocking: choose_folder returns once the dialog is shown,
 * and the response handler later passes on the result and frees the heap-allocated state that
 * links the two.
 */
#include "shell/linux/window/folder_dialog.h"

#include "base/path_text.h"

namespace {

struct PendingDialog {
  GtkFileChooserNative* dialog;
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Stays empty on any response but accept, or when the chooser gives no filename.
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = path_text(chosen);
      g_free(chosen);
    }
  }
  // Moved out first, since `pending` is deleted before the callback runs.
  auto done = std::move(pending->done);
  g_object_unref(pending->dialog);
  delete pending;
  done(folder);
}

}  // namespace

void choose_folder(GtkWindow* parent, const std::string& title,
                   const std::optional<std::filesystem::path>& start,
                   std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  std::error_code error;
  // With an error code, is_directory returns false instead of throwing, so a missing or unreadable
  // start falls back to home.
  const std::filesystem::path folder =
      start && std::filesystem::is_directory(*start, error) ? *start : g_get_home_dir();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* pending = new PendingDialog{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}
