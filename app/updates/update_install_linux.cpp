#include "updates/update_install_linux.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/current_executable.h"
#include "base/file_io_linux.h"
#include "base/path_text.h"

namespace {

constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";

std::string cannot_install(const std::filesystem::path& folder, std::string_view why) {
  return fmt::format("The update could not be installed in {}: {}", path_text(folder), why);
}

}  // namespace

std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view package) {
  const auto folder = executable.parent_path();
  if (!package.starts_with(kElfMagic)) {
    return std::unexpected(cannot_install(folder, "the package is not a Linux program"));
  }
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0)
    return std::unexpected(cannot_install(folder, std::strerror(errno)));
  if (!S_ISREG(current.st_mode)) {
    return std::unexpected(cannot_install(folder, "the program is not a regular file"));
  }

  // The new program keeps the old one's permissions, and its owner can always run it.
  const mode_t mode = (current.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) | S_IRWXU;
  if (auto written = write_file_atomically_with_mode(executable, package, mode); !written) {
    return std::unexpected(cannot_install(folder, written.error()));
  }
  return {};
}

std::expected<AfterInstall, std::string> ExecutableInstaller::install(std::string_view package,
                                                                      Shell&) {
  if (m_executable.empty()) return std::unexpected("The running program's file could not be found");
  if (auto replaced = replace_executable(m_executable, package); !replaced) {
    return std::unexpected(replaced.error());
  }
  return AfterInstall::restart;
}

std::unique_ptr<UpdateInstaller> make_platform_installer() {
  return std::make_unique<ExecutableInstaller>(current_executable());
}
