#include "shell/win/user_registry.h"

#include <windows.h>

#include "base/windows_text_win.h"
#include "game/install_roots_win.h"

std::expected<void, std::string> write_user_string(std::string_view key, std::string_view name,
                                                   std::string_view value) {
  HKEY opened = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide_text(key).c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(windows_error_text(status));
  const std::wstring data = wide_text(value);
  status = ::RegSetValueExW(opened, name.empty() ? nullptr : wide_text(name).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return std::unexpected(windows_error_text(status));
  return {};
}

std::optional<std::string> read_user_string(std::string_view key, std::string_view name) {
  return read_registry_string(RegistryHive::current_user, key, name);
}

std::expected<void, std::string> delete_user_value(std::string_view key, std::string_view name) {
  HKEY opened = nullptr;
  LSTATUS status =
      ::RegOpenKeyExW(HKEY_CURRENT_USER, wide_text(key).c_str(), 0, KEY_SET_VALUE, &opened);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) return std::unexpected(windows_error_text(status));
  status = ::RegDeleteValueW(opened, wide_text(name).c_str());
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return std::unexpected(windows_error_text(status));
  }
  return {};
}
