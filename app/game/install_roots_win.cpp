#include "game/install_roots_win.h"

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <array>

#include "base/file_io.h"
#include "base/path_text.h"
#include "base/windows_text_win.h"
#include "game/battlenet_products.h"
#include "game/recorded_installs.h"

namespace {

HKEY hive_key(RegistryHive hive) {
  return hive == RegistryHive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The letters of the drives that are disks of this computer: no removable, network or optical
// drive, which may be slow to answer or ask for a disc.
std::string fixed_drive_letters() {
  std::string letters;
  const DWORD drives = ::GetLogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) continue;
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_FIXED) letters += letter;
  }
  return letters;
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
    path = std::filesystem::path(folder);
  }
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace

std::optional<std::string> read_registry_string(RegistryHive hive, std::string_view key,
                                                std::string_view value_name) {
  HKEY opened = nullptr;
  // Read access only, and no KEY_WOW64_* flag: the key path alone says which view is read.
  if (::RegOpenKeyExW(hive_key(hive), wide_text(key).c_str(), 0, KEY_QUERY_VALUE, &opened) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = wide_text(value_name);
  DWORD type = 0;
  std::wstring data;
  LSTATUS status = ERROR_MORE_DATA;
  // The value may grow between asking for its size and reading it: ask again then.
  for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
    DWORD size = 0;
    status = ::RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) break;
    data.assign(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(opened, name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_SUCCESS) data.resize(size / sizeof(wchar_t));
  }
  ::RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;

  // Taken literally (REG_EXPAND_SZ is not expanded); the strings of a REG_MULTI_SZ are joined by
  // line feeds.
  while (!data.empty() && data.back() == L'\0') data.pop_back();
  if (type == REG_MULTI_SZ) {
    for (wchar_t& unit : data) {
      if (unit == L'\0') unit = L'\n';
    }
  }
  return utf8_text(data);
}

std::vector<std::string> read_registry_subkeys(RegistryHive hive, std::string_view key) {
  std::vector<std::string> names;
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(hive_key(hive), wide_text(key).c_str(), 0, KEY_ENUMERATE_SUB_KEYS,
                      &opened) != ERROR_SUCCESS) {
    return names;
  }
  // A key name holds at most 255 characters.
  std::array<wchar_t, 256> name{};
  for (DWORD index = 0; index < kMostUninstallEntries; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status =
        ::RegEnumKeyExW(opened, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    names.push_back(utf8_text(std::wstring_view(name.data(), length)));
  }
  ::RegCloseKey(opened);
  return names;
}

std::vector<InstallRootSource> system_install_roots() {
  InstallRootSource source;
  source.install_paths = recorded_install_paths({read_registry_string, read_registry_subkeys});
  if (const auto program_data = known_folder(FOLDERID_ProgramData)) {
    const auto database = *program_data / path_from_text(kBattlenetProductDatabase);
    if (const auto bytes = read_whole_file(database, kBattlenetDatabaseLimit)) {
      for (auto& path : battlenet_wow_install_paths(*bytes)) {
        source.install_paths.push_back(std::move(path));
      }
    }
  }
  source.local_path = [](std::string_view text) -> std::optional<std::filesystem::path> {
    // "C:/Games/World of Warcraft" names the same folder as its backslashed form.
    return path_from_text(text).make_preferred();
  };
  for (const char letter : fixed_drive_letters()) {
    for (const std::string_view folder : kDriveFolders) {
      source.drive_candidates.push_back(
          path_from_text(std::string(1, letter) + ":\\" + std::string(folder)));
    }
  }
  return {std::move(source)};
}
