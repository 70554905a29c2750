#include "updates/update_install_linux.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/path_text.h"

namespace {

constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";

std::string errno_text() { return std::strerror(errno); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string cannot_install(const std::filesystem::path& folder, std::string_view why) {
  return fmt::format("The update could not be installed in {}: {}", path_text(folder), why);
}

// The running program's path, read once: after an install /proc/self/exe names a deleted file.
const std::filesystem::path& running_executable() {
  static const std::filesystem::path path = [] {
    std::error_code error;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : resolved;
  }();
  return path;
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
    return std::unexpected(cannot_install(folder, errno_text()));
  if (!S_ISREG(current.st_mode)) {
    return std::unexpected(cannot_install(folder, "the program is not a regular file"));
  }

  std::random_device random;
  auto name = executable.filename();
  name += ".update-" + std::to_string(random());
  const auto temporary = folder / ("." + name.native());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(cannot_install(folder, errno_text()));

  // The new program keeps the old one's permissions, and its owner can always run it.
  const mode_t mode = (current.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) | S_IRWXU;
  const bool written = write_all(fd, package) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  const std::string write_error = written ? "" : errno_text();
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    const std::string error = written ? errno_text() : write_error;
    ::unlink(temporary.c_str());
    return std::unexpected(cannot_install(folder, error));
  }
  if (::rename(temporary.c_str(), executable.c_str()) != 0) {
    const std::string error = errno_text();
    ::unlink(temporary.c_str());
    return std::unexpected(cannot_install(folder, error));
  }
  // Makes the rename durable before the restart runs the new program.
  const int folder_fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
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
  return std::make_unique<ExecutableInstaller>(running_executable());
}
