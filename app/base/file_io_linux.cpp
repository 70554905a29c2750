#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/file_io.h"
#include "base/file_io_linux.h"
#include "base/path_text.h"

namespace {

std::string errno_text() { return std::strerror(errno); }

mode_t file_mode(FileAccess access) { return access == FileAccess::owner_only ? 0600 : 0644; }
mode_t folder_mode(FileAccess access) { return access == FileAccess::owner_only ? 0700 : 0755; }

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::random_device random;
  auto name = path.filename();
  name += ".tmp-" + std::to_string(random());
  return path.parent_path() / ("." + name.native());
}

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

// Makes the rename itself durable, so a crash right after the save cannot bring back the old file.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, FileAccess access) {
  return write_file_atomically_with_mode(path, bytes, file_mode(access));
}

std::expected<void, std::string> write_file_atomically_with_mode(const std::filesystem::path& path,
                                                                 std::string_view bytes,
                                                                 mode_t mode) {
  const auto temporary = temporary_sibling(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno_text());

  // fchmod, because the mode given to open is narrowed by the umask.
  const bool written = write_all(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  const std::string write_error = written ? "" : errno_text();
  if (::close(fd) != 0 && written) {
    ::unlink(temporary.c_str());
    return std::unexpected(errno_text());
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(write_error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string rename_error = errno_text();
    ::unlink(temporary.c_str());
    return std::unexpected(rename_error);
  }
  sync_folder(path.parent_path());
  return {};
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder,
                                                FileAccess access) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), folder_mode(access)) != 0 && errno != EEXIST) {
      return std::unexpected(path_text(partial) + ": " + errno_text());
    }
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(path_text(folder) + ": not a folder");
  }
  return {};
}
