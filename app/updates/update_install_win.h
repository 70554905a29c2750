#pragma once

// The Windows install: the package is the NSIS installer. It is downloaded to a private folder,
// started in its quiet mode, and the program ends so the installer can replace it.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "updates/update_install.h"

// Starts `installer` quietly over the install in `install_folder` (no window, no questions), and
// asks it to start the program again when it is done. Does not wait for it.
std::expected<void, std::string> launch_quiet_installer(const std::filesystem::path& installer,
                                                        const std::filesystem::path& install_folder);

// The installer's command line after its own path: "/S /UPDATE /D=<folder>", /D last and
// unquoted as NSIS requires.
std::wstring quiet_installer_arguments(const std::filesystem::path& install_folder);

class NsisInstaller final : public UpdateInstaller {
 public:
  using Launch = std::function<std::expected<void, std::string>(
      const std::filesystem::path& installer, const std::filesystem::path& install_folder)>;

  NsisInstaller(std::filesystem::path download_folder, std::filesystem::path install_folder,
                Launch launch = launch_quiet_installer)
      : m_download_folder(std::move(download_folder)),
        m_install_folder(std::move(install_folder)),
        m_launch(std::move(launch)) {}

  // The download folder, made private to the user when missing.
  std::expected<std::filesystem::path, std::string> download_folder() override;

  // The installer gets its final name in the download folder, is launched, and the shell is
  // asked to end the program with 0. A package that is not a Windows program is never launched.
  std::expected<AfterInstall, std::string> install(const std::filesystem::path& package,
                                                   Shell& shell) override;

 private:
  std::filesystem::path m_download_folder;
  std::filesystem::path m_install_folder;
  Launch m_launch;
};
