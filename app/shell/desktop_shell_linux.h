#pragma once

// The Shell seam on GTK. Every request may come from any thread; whatever touches GTK is carried
// to the UI thread.

#include <gtk/gtk.h>

#include <functional>

#include "shell/main_window_linux.h"
#include "state/shell.h"

// Runs `work` on the UI thread: at once when called there, otherwise queued to the main loop.
void run_on_ui(std::function<void()> work);

class DesktopShell final : public Shell {
 public:
  // The window is set once it exists; until then events are dropped and show does nothing.
  void set_window(MainWindow* window) { m_window = window; }

  void emit(std::string_view event, std::string json_payload) override;
  void show_main_window() override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> enable_autostart() override;
  void exit(int status) override;
  void restart() override;

 private:
  MainWindow* m_window = nullptr;  // touched on the UI thread only
};
