#include "shell/win/start_failure.h"

#include <windows.h>

#include "base/log.h"
#include "base/windows_text_win.h"
#include "shell/win/console.h"
#include "state/shipped_settings.h"

namespace {

// The error as a sentence: errors are written to follow "error while running ...: ".
std::string as_sentence(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

}  // namespace

void show_start_failure(const std::string& error) {
  const std::string product(shipped::kProductName);
  log_error("start-up failed: {}", error);
  if (!write_to_console(ConsoleStream::error,
                        "error while running " + product + ": " + error + "\n")) {
    log_warning("the start-up failure could not be written to stderr");
  }
  const std::wstring text = wide_text(product + " could not start.\n\n" + as_sentence(error));
  if (!::MessageBoxW(nullptr, text.c_str(), wide_text(product).c_str(),
                     MB_OK | MB_ICONERROR | MB_SETFOREGROUND)) {
    log_error("the start-up failure could not be shown: {}", windows_error_text(::GetLastError()));
  }
}
