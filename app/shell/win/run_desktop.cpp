#include <windows.h>
// after windows.h
#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

#include "base/windows_text_win.h"
#include "shell/command_line.h"
#include "shell/desktop.h"
#include "shell/instance_claim.h"
#include "shell/run_desktop.h"
#include "shell/win/console.h"
#include "shell/win/desktop_platform.h"
#include "shell/win/start_failure.h"
#include "shell/win/ui_thread.h"
#include "state/shipped_settings.h"

namespace {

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
  if (const auto answer = command_line_answer(arguments)) {
    write_to_console(answer->is_error ? ConsoleStream::error : ConsoleStream::output, answer->text);
    return answer->status;
  }
  WindowsDesktopPlatform platform;
  std::unique_ptr<Desktop> desktop;

  // One copy per user comes first: a later start hands over and ends before it makes any window
  // or tray icon.
  if (!start_ui_thread()) {
    show_start_failure("the program's message window could not be created");
    return 1;
  }
  HandOver hand_over = HandOver::none;
  auto claim = InstanceClaim::claim(
      std::string(shipped::kAppIdentifier), arguments, current_folder(),
      [&desktop](std::vector<std::string> later, std::string) {
        if (desktop) desktop->handle_later_start(later);
      },
      hand_over);
  if (hand_over == HandOver::taken) return 0;
  if (hand_over == HandOver::refused) {
    show_start_failure(refused_hand_over_text());
    return 1;
  }

  // The window host and the folder dialog are COM objects of this (the UI) thread.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    show_start_failure("COM could not be initialised");
    return 1;
  }
  platform.set_before_exit([&claim] {
    if (claim) claim->release();
  });
  desktop = std::make_unique<Desktop>(platform, make_http_client(), user_desktop_files());
  if (auto started = desktop->start(arguments); !started) {
    show_start_failure(started.error());
    return 1;
  }

  // Runs until the platform ends the process ("Quit", an update).
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  desktop->stop_tasks();
  return 0;
}
