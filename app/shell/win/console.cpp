/*
 * Uses the standard handle the process already has, and attaches to the parent's console only when
 * that is missing; the handle must then be fetched again.
 */
#include "shell/win/console.h"

#include <windows.h>

bool write_to_console(ConsoleStream stream, const std::string& text) {
  const DWORD which = stream == ConsoleStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  HANDLE handle = ::GetStdHandle(which);
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) handle = ::GetStdHandle(which);
  }
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
