/*
 * Turns WebView2 results into log lines and owned UTF-8 strings; the logging helpers hand back the
 * HRESULT they were given, so a caller can log and return in one expression.
 */
#include <windows.h>
// after windows.h
#include <objbase.h>

#include <cstdint>

#include "base/log.h"
#include "base/windows_text_win.h"
#include "shell/win/webview2/webview2_calls.h"

namespace webview2 {

std::string code_text(HRESULT result) {
  // The cast prints the signed HRESULT as its bit pattern; the width of 10 includes "0x".
  return fmt::format("error {:#010x}", static_cast<std::uint32_t>(result));
}

HRESULT logged(HRESULT result, std::string_view what) {
  log_error("WebView2: {} failed ({})", what, code_text(result));
  return result;
}

HRESULT logged_if_failed(HRESULT result, std::string_view what) {
  return FAILED(result) ? logged(result, what) : result;
}

std::string take_text(LPWSTR text) {
  std::string result = text ? utf8_text(text) : std::string();
  ::CoTaskMemFree(text);
  return result;
}

}  // namespace webview2
