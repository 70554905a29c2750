#include <windows.h>
// after windows.h
#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

#include "base/windows_text_win.h"
#include "shell/desktop.h"
#include "shell/desktop_app_win.h"
#include "shell/links.h"
#include "shell/shipped_settings.h"
#include "shell/single_instance_win.h"
#include "shell/start_failure_win.h"
#include "shell/ui_thread_win.h"

namespace {

void report_start_failure(const std::string& error) { show_start_failure(error); }

std::string current_folder() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, folder.data());
  folder.resize(length < size ? length : 0);
  return utf8_text(folder);
}

}  // namespace

int run_desktop(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  auto desktop = std::make_unique<DesktopApp>();

  // One copy per user comes first: a later start hands over and ends before it makes any window
  // or tray icon.
  if (!start_ui_thread()) {
    report_start_failure("the program's message window could not be created");
    return 1;
  }
  bool handed_over = false;
  auto instance = SingleInstance::claim(
      std::string(shipped::kAppIdentifier), arguments, current_folder(),
      [&desktop](std::vector<std::string> later_arguments, std::string) {
        handle_second_launch(desktop->app(), later_arguments);
      },
      handed_over);
  if (handed_over) return 0;

  // The window host and the folder dialog are COM objects of this (the UI) thread.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    report_start_failure("COM could not be initialised");
    return 1;
  }
  desktop->shell().set_before_exit([&desktop, &instance] {
    desktop->remove_tray();
    if (instance) instance->release();
  });
  if (auto started = desktop->set_up(arguments); !started) {
    report_start_failure(started.error());
    return 1;
  }

  // Runs until the shell ends the process ("Quit", an update).
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  desktop->stop_tasks();
  return 0;
}
