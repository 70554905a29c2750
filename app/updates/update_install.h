#pragma once

// Installing a verified package: the platform's side of the updater. Linux replaces the running
// executable and asks for a restart; Windows runs the NSIS installer quietly and ends the program.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "state/shell.h"

enum class AfterInstall {
  restart,        // the new version is in place: the program restarts itself through the shell
  program_ending  // the installer took over and the shell was asked to end the program
};

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;

  // Where a package is downloaded before install() takes it: a folder of the user's own, on the
  // same volume as where install() renames it to. Made when missing.
  virtual std::expected<std::filesystem::path, std::string> download_folder() = 0;

  // `package` is a file in download_folder() that has already passed the signature check; it
  // runs nowhere before this call. A failure leaves the installed program as it was.
  virtual std::expected<AfterInstall, std::string> install(const std::filesystem::path& package,
                                                           Shell& shell) = 0;
};

// The installer of this platform's build (update_install_linux.cpp, update_install_win.cpp).
std::unique_ptr<UpdateInstaller> make_platform_installer();
