/*
 * Puts a downloaded ELF file in place of the running program by renaming it over the program's
 * path. The checks and the changes to the package come before that rename, so an early return
 * leaves the program alone. The installer object holds just the path it was built with; when that
 * is empty, both of its methods fail with one shared message. On success the caller is told to
 * restart, and the shell passed in is not used.
 */
#include "updates/update_install_linux.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/current_executable.h"
#include "base/path_text.h"

namespace {

constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";

constexpr std::string_view kNoProgramFile = "The running program's file could not be found";

std::string cannot_install(const std::filesystem::path& folder, std::string_view why) {
  return fmt::format("The update could not be installed in {}: {}", path_text(folder), why);
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    const std::filesystem::path& package) {
  const auto folder = executable.parent_path();
  // Reads errno when called, so it has to run right after the failing call, before another call
  // can overwrite the value.
  const auto failed = [&] { return std::unexpected(cannot_install(folder, std::strerror(errno))); };
  // With O_NOFOLLOW a symbolic link in the package's place fails to open.
  Descriptor file{::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (file.fd < 0) return failed();
  char magic[4] = {};
  // A file shorter than four bytes gives a short read and is refused like a wrong magic.
  if (::pread(file.fd, magic, sizeof(magic), 0) != static_cast<ssize_t>(sizeof(magic)) ||
      std::string_view(magic, sizeof(magic)) != kElfMagic) {
    return std::unexpected(cannot_install(folder, "the package is not a Linux program"));
  }
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) return failed();
  if (!S_ISREG(current.st_mode)) {
    return std::unexpected(cannot_install(folder, "the program is not a regular file"));
  }

  // The new program keeps the old one's permissions, and its owner can always run it. Its bytes
  // reach the disk before its name does, so a crash leaves the old program or the whole new one.
  const mode_t mode = (current.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) | S_IRWXU;
  // For example, an old mode of 04644 loses set-user-id to give 0644, then gains owner rwx to give
  // 0744.
  if (::fchmod(file.fd, mode) != 0 || ::fsync(file.fd) != 0) return failed();
  if (::rename(package.c_str(), executable.c_str()) != 0) return failed();
  Descriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // Makes the rename itself durable. Its result is ignored because the new program is already in
  // place by now.
  if (directory.fd >= 0) ::fsync(directory.fd);
  return {};
}

std::expected<std::filesystem::path, std::string> ExecutableInstaller::download_folder() {
  if (m_executable.empty()) return std::unexpected(std::string(kNoProgramFile));
  return m_executable.parent_path();
}

std::expected<AfterInstall, std::string> ExecutableInstaller::install(
    const std::filesystem::path& package, Shell&) {
  if (m_executable.empty()) return std::unexpected(std::string(kNoProgramFile));
  if (auto replaced = replace_executable(m_executable, package); !replaced) {
    return std::unexpected(replaced.error());
  }
  return AfterInstall::restart;
}

std::unique_ptr<UpdateInstaller> make_platform_installer() {
  return std::make_unique<ExecutableInstaller>(current_executable());
}
