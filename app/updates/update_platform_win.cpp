#include <windows.h>

#include "base/windows_text_win.h"
#include "updates/update_platform.h"

UpdatePlatform this_update_platform() {
  // The Windows build is shipped as an NSIS installer.
  return UpdatePlatform{"windows", "x86_64", "nsis"};
}

std::optional<std::string> read_update_url_variable() {
  const std::wstring name = wide_text(kUpdateUrlVariable);
  const DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  // A value that is not valid Unicode counts as unset.
  return strict_utf8_text(value);
}
