#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "state/shipped_settings.h"
#include "state/settings.h"

std::optional<std::filesystem::path> settings_file_path() {
  // The user's roaming application-data folder, as the system knows it (usually %APPDATA%, but
  // the known folder is right also where the variable is stale or redirected).
  wchar_t* folder = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::optional<std::filesystem::path> file;
  if (SUCCEEDED(result) && folder && *folder) {
    file = std::filesystem::path(folder) / std::string(shipped::kAppIdentifier) / "config.json";
  }
  ::CoTaskMemFree(folder);
  return file;
}
