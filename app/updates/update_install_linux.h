#pragma once

// The Linux install: the package is the new executable, put in place of the running one.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "updates/update_install.h"

// Writes `package` beside `executable`, makes it executable and renames it over `executable` in
// one step, so the program at that path is always either the old or the whole new one. The
// package must be an ELF file. On failure nothing at `executable` has changed.
std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view package);

class ExecutableInstaller final : public UpdateInstaller {
 public:
  explicit ExecutableInstaller(std::filesystem::path executable)
      : m_executable(std::move(executable)) {}

  std::expected<AfterInstall, std::string> install(std::string_view package, Shell& shell) override;

 private:
  std::filesystem::path m_executable;
};
