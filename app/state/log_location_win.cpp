#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "state/shipped_settings.h"
#include "state/log_location.h"

std::optional<std::filesystem::path> log_file_path() {
  // Local, not roaming: a log belongs to this machine.
  wchar_t* folder = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::optional<std::filesystem::path> file;
  if (SUCCEEDED(result) && folder && *folder) {
    file = std::filesystem::path(folder) / std::string(shipped::kAppIdentifier) / "logs" /
           (std::string(shipped::kPackageName) + ".log");
  }
  ::CoTaskMemFree(folder);
  return file;
}
