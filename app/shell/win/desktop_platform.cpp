#include "shell/win/desktop_platform.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>

#include "base/current_executable.h"
#include "base/windows_text_win.h"
#include "shell/win/folder_dialog.h"
#include "shell/win/main_window.h"
#include "shell/win/tray.h"
#include "shell/win/ui_thread.h"

namespace {

// The application icon, resource 1 of the executable, at the notification area's size.
HICON application_icon() {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                         IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                         ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

}  // namespace

void WindowsDesktopPlatform::run_on_ui(std::function<void()> work) {
  ::run_on_ui(std::move(work));
}

std::expected<std::unique_ptr<MainWindow>, std::string> WindowsDesktopPlatform::create_window(
    BridgeHandler on_message) {
  auto window = create_main_window(std::move(on_message));
  if (!window) return std::unexpected(window.error());
  m_window = window->get();
  return std::unique_ptr<MainWindow>(std::move(*window));
}

std::expected<std::unique_ptr<Tray>, std::string> WindowsDesktopPlatform::create_tray(
    std::function<void(std::string_view id)> on_choice) {
  auto tray = NotificationAreaTray::create(application_icon(), std::move(on_choice));
  if (!tray) return std::unexpected(tray.error());
  m_tray = tray->get();
  return std::unique_ptr<Tray>(std::move(*tray));
}

void WindowsDesktopPlatform::choose_folder(MainWindow& owner, const std::string& title,
                                           const std::optional<std::filesystem::path>& start,
                                           std::function<void(std::optional<std::string>)> done) {
  auto* window = dynamic_cast<Win32MainWindow*>(&owner);
  HWND owner_window = window ? static_cast<HWND>(window->native_window()) : nullptr;
  // The dialog is modal and runs its own message loop. Started from inside a web view's message
  // handler it could stall the view's event delivery, so it opens from the message loop instead.
  post_to_ui([owner_window, title, start, done = std::move(done)] {
    done(::choose_folder(owner_window, title, start));
  });
}

std::expected<void, std::string> WindowsDesktopPlatform::open_in_browser(
    const std::string& address) {
  const std::wstring wide = wide_text(address);
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return std::unexpected("ShellExecute failed with " + std::to_string(result));
  return {};
}

void WindowsDesktopPlatform::leave() {
  if (m_tray) m_tray->remove();
  // An update ends the program from a worker thread, where the view cannot be touched; its
  // browser processes then notice on their own that the program has gone.
  if (m_window && on_ui_thread()) m_window->close_for_exit();
  if (m_before_exit) m_before_exit();
}

void WindowsDesktopPlatform::end_process(int status) {
  // Quitting ends the process at once: running uploads and checks are abandoned, and no thread
  // can outlive the process or touch state that is being torn down.
  leave();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
}

void WindowsDesktopPlatform::restart() {
  const auto executable = current_executable();
  if (executable.empty()) return;
  // The one-copy claim goes first, so the new program becomes the running copy instead of
  // handing over to this one.
  leave();
  std::wstring command_line = L"\"" + executable.wstring() + L"\" --minimized";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), 0);
}
