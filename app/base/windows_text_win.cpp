#include "base/windows_text_win.h"

#include <windows.h>

#include "base/path_text.h"

std::wstring wide_text(std::string_view utf8) {
  const std::string repaired = repair_utf8(utf8);
  if (repaired.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, repaired.data(),
                                           static_cast<int>(repaired.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, repaired.data(), static_cast<int>(repaired.size()), wide.data(),
                        length);
  return wide;
}

std::string utf8_text(std::wstring_view wide) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::optional<std::string> strict_utf8_text(std::wstring_view wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return std::nullopt;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
  }
  return utf8_text(wide);
}

std::string windows_error_text(unsigned long code, const wchar_t* module) {
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  if (module) {
    source = ::GetModuleHandleW(module);
    if (source) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) {
    std::wstring_view message(buffer, length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
      message.remove_suffix(1);
    }
    text = utf8_text(message);
  }
  if (buffer) ::LocalFree(buffer);
  return text.empty() ? "error " + std::to_string(code) : text;
}
