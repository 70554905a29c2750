/*
 * Installs an update by running the downloaded NSIS installer and then ending this program so that
 * its files can be replaced. The download goes to a folder under the user's local application
 * data, where install checks the package's first bytes, renames it and launches it. The launch
 * step is a replaceable function held by the installer object. The shell is asked to exit only
 * after a launch that succeeded, so a failure before that leaves the program running.
 */
#include "updates/update_install_win.h"

#include <windows.h>
// after windows.h
#include <fmt/format.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <fstream>

#include "base/current_executable.h"
#include "base/file_io.h"
#include "base/path_text.h"
#include "base/windows_text_win.h"
#include "state/shipped_settings.h"

namespace {

constexpr std::string_view kProgramMagic = "MZ";

std::string cannot_install(std::string_view why) {
  return fmt::format("The update could not be installed: {}", why);
}

// %LOCALAPPDATA%\<identifier>\updates: the user's own, not roaming, folder.
std::filesystem::path private_download_folder() {
  // The system allocates this string, and it has to be freed with CoTaskMemFree even when the call
  // fails.
  wchar_t* folder = nullptr;
  // Stays empty when the lookup fails, which download_folder later turns into an error.
  std::filesystem::path result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)) &&
      folder && *folder) {
    result = std::filesystem::path(folder) / std::string(shipped::kAppIdentifier) / "updates";
  }
  ::CoTaskMemFree(folder);
  return result;
}

}  // namespace

std::wstring quiet_installer_arguments(const std::filesystem::path& install_folder) {
  // NSIS takes everything after /D= as the folder, so spaces in it need no quotes, and a switch
  // placed after it would become part of the path.
  return L"/S /UPDATE /D=" + install_folder.wstring();
}

std::expected<void, std::string> launch_quiet_installer(
    const std::filesystem::path& installer, const std::filesystem::path& install_folder) {
  // Kept in a non-const string because CreateProcessW may write into the command line buffer.
  std::wstring command_line =
      L"\"" + installer.wstring() + L"\" " + quiet_installer_arguments(install_folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The installer is started by its full path, not through the shell, so no file association or
  // search path decides what runs.
  if (!::CreateProcessW(installer.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, installer.parent_path().c_str(), &startup,
                        &process)) {
    return std::unexpected(cannot_install(windows_error_text(::GetLastError())));
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Closing the handles does not stop the installer. Success here means that it started, not that
  // it finished.
  return {};
}

std::expected<std::filesystem::path, std::string> NsisInstaller::download_folder() {
  if (m_download_folder.empty())
    return std::unexpected(cannot_install("no folder for the download"));
  if (auto made = create_folders(m_download_folder, FileAccess::owner_only); !made) {
    return std::unexpected(cannot_install(made.error()));
  }
  return m_download_folder;
}

std::expected<AfterInstall, std::string> NsisInstaller::install(const std::filesystem::path& package,
                                                                Shell& shell) {
  std::string magic(kProgramMagic.size(), '\0');
  std::ifstream file(package, std::ios::binary);
  // A file shorter than two bytes fails the read and is refused with the same message.
  if (!file.read(magic.data(), static_cast<std::streamsize>(magic.size())) ||
      magic != kProgramMagic) {
    return std::unexpected(cannot_install("the package is not a Windows installer"));
  }
  // Closed before the rename, since Windows can refuse to rename a file that is still open.
  file.close();
  // Checked before the rename, so the package keeps its name when there is no folder to install
  // into.
  if (m_install_folder.empty()) {
    return std::unexpected(cannot_install("the running program's folder could not be found"));
  }
  const auto installer =
      package.parent_path() / (std::string(shipped::kPackageName) + "-update-setup.exe");
  std::error_code error;
  // An installer left under this name by an earlier update is replaced.
  std::filesystem::rename(package, installer, error);
  if (error) return std::unexpected(cannot_install(error.message()));
  if (auto launched = m_launch(installer, m_install_folder); !launched) {
    // Passed on unchanged, because launch_quiet_installer has already added the common prefix.
    return std::unexpected(launched.error());
  }
  // The installer waits for this program to end before it replaces the executable.
  shell.exit(0);
  return AfterInstall::program_ending;
}

std::unique_ptr<UpdateInstaller> make_platform_installer() {
  return std::make_unique<NsisInstaller>(private_download_folder(),
                                         current_executable().parent_path());
}
