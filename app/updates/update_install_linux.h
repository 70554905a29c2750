#pragma once

// The Linux install: the package is the new executable, put in place of the running one.

#include <expected>
#include <filesystem>
#include <string>

#include "updates/update_install.h"

// Makes the file `package`, which lies in the executable's folder, executable and renames it over
// `executable` in one step, so the program at that path is always either the old or the whole new
// one. The package must be an ELF file. On failure nothing at `executable` has changed.
std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    const std::filesystem::path& package);

class ExecutableInstaller final : public UpdateInstaller {
 public:
  explicit ExecutableInstaller(std::filesystem::path executable)
      : m_executable(std::move(executable)) {}

  // The executable's own folder, so the package is renamed into place without a copy.
  std::expected<std::filesystem::path, std::string> download_folder() override;
  std::expected<AfterInstall, std::string> install(const std::filesystem::path& package,
                                                   Shell& shell) override;

 private:
  std::filesystem::path m_executable;
};
