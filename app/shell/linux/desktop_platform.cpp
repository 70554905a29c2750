#include "shell/linux/desktop_platform.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>

#include "base/current_executable.h"
#include "shell/linux/tray.h"

void LinuxDesktopPlatform::run_on_ui(std::function<void()> work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::expected<std::unique_ptr<MainWindow>, std::string> LinuxDesktopPlatform::create_window(
    BridgeHandler on_message) {
  return std::make_unique<WindowProcess>(m_window_host, m_window_release_delay,
                                         m_window_answer_deadline, std::move(on_message));
}

std::expected<std::unique_ptr<Tray>, std::string> LinuxDesktopPlatform::create_tray(
    std::function<void(std::string_view id)> on_choice) {
  return create_app_indicator_tray(std::move(on_choice));
}

void LinuxDesktopPlatform::choose_folder(MainWindow& owner, const std::string& title,
                                         const std::optional<std::filesystem::path>& start,
                                         std::function<void(std::optional<std::string>)> done) {
  if (auto* window = dynamic_cast<WindowProcess*>(&owner)) {
    window->choose_folder(title, start, std::move(done));
  } else {
    done(std::nullopt);
  }
}

std::expected<void, std::string> LinuxDesktopPlatform::open_in_browser(const std::string& address) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "the browser could not be started";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

void LinuxDesktopPlatform::end_process(int status) {
  // Quitting ends the process at once: running uploads and checks are abandoned, and no thread
  // can outlive the process or touch state that is being torn down.
  std::fflush(nullptr);
  ::_exit(status);
}

void LinuxDesktopPlatform::restart() {
  const std::string executable = current_executable().native();
  if (executable.empty()) return;
  std::fflush(nullptr);
  // exec keeps the process but closes its bus connection, so the new program becomes the one
  // running copy instead of handing over to this one.
  const char* const arguments[] = {executable.c_str(), "--minimized", nullptr};
  ::execv(executable.c_str(), const_cast<char* const*>(arguments));
}
