#include "shell/desktop_shell_linux.h"

#include <unistd.h>

#include <cstdio>

#include "base/current_executable.h"
#include "shell/autostart.h"

void run_on_ui(std::function<void()> work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void DesktopShell::emit(std::string_view event, std::string json_payload) {
  run_on_ui([this, event = std::string(event), payload = std::move(json_payload)] {
    if (m_window) m_window->deliver(event, payload);
  });
}

void DesktopShell::show_main_window() {
  run_on_ui([this] {
    if (m_window) m_window->show();
  });
}

std::expected<void, std::string> DesktopShell::open_url(std::string_view url) {
  // Only web addresses reach the browser; nothing else may be launched through the opener.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return std::unexpected("Only web addresses can be opened");
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "the browser could not be started";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

std::expected<void, std::string> DesktopShell::enable_autostart() {
  return ::enable_autostart(current_executable());
}

void DesktopShell::exit(int status) {
  // Quitting ends the process at once: running uploads and checks are abandoned, and no thread
  // can outlive the process or touch state that is being torn down.
  std::fflush(nullptr);
  ::_exit(status);
}

void DesktopShell::restart() {
  const std::string executable = current_executable().native();
  if (executable.empty()) return;
  std::fflush(nullptr);
  // exec keeps the process but closes its bus connection, so the new program becomes the one
  // running copy instead of handing over to this one.
  const char* const arguments[] = {executable.c_str(), "--minimized", nullptr};
  ::execv(executable.c_str(), const_cast<char* const*>(arguments));
}
