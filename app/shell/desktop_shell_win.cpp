#include "shell/desktop_shell_win.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>

#include "base/current_executable.h"
#include "base/url.h"
#include "base/windows_text_win.h"
#include "shell/autostart.h"
#include "shell/ui_thread_win.h"

std::expected<void, std::string> open_web_address(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) {
    return std::unexpected("Only web addresses can be opened");
  }
  const std::wstring address = wide_text(parsed->href());
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return std::unexpected("the browser could not be started");
  return {};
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
  return open_web_address(url);
}

std::expected<void, std::string> DesktopShell::enable_autostart() {
  return ::enable_autostart(current_executable());
}

void DesktopShell::exit(int status) {
  // Quitting ends the process at once: running uploads and checks are abandoned, and no thread
  // can outlive the process or touch state that is being torn down.
  if (m_before_exit) m_before_exit();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
}

void DesktopShell::restart() {
  const auto executable = current_executable();
  if (executable.empty()) return;
  // The one-copy claim goes first, so the new program becomes the running copy instead of
  // handing over to this one.
  if (m_before_exit) m_before_exit();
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
