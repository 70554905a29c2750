#include "base/file_io_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file_io.h"
#include "base/file_io_parts.h"
#include "base/path_text.h"

namespace {

std::string errno_text() { return std::strerror(errno); }

mode_t file_mode(FileAccess access) { return access == FileAccess::owner_only ? 0600 : 0644; }
mode_t folder_mode(FileAccess access) { return access == FileAccess::owner_only ? 0700 : 0755; }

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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }
  // Closes now, for the error a late write-back may report.
  bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

 private:
  int m_fd;
};

// Writes `bytes` with `mode` to a new temporary file beside `path`, complete and on disk: its name.
std::expected<std::filesystem::path, std::string> stage_temporary(const std::filesystem::path& path,
                                                                  std::string_view bytes,
                                                                  mode_t mode, bool unnamed) {
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const auto temporary = temporary_sibling(path);
  FileDescriptor file(
      unnamed ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
              : ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (file.get() < 0) return std::unexpected(errno_text());

  // fchmod, because the mode given to open is narrowed by the umask.
  bool named = !unnamed;
  bool written =
      write_all(file.get(), bytes) && ::fchmod(file.get(), mode) == 0 && ::fsync(file.get()) == 0;
  if (written && unnamed) {
    // Linking the descriptor itself needs a privilege; its /proc entry does not.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    named = written =
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (written) written = file.close();
  if (!written) {
    const std::string write_error = errno_text();
    if (named) ::unlink(temporary.c_str());
    return std::unexpected(write_error);
  }
  return temporary;
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes) {
  // Non-blocking, so a FIFO put in the file's place cannot hold open() until a writer comes; the
  // flag changes nothing for the regular file read below.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(errno_text());
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(errno_text());
  if (S_ISDIR(info.st_mode)) return std::unexpected("is a folder");
  if (!S_ISREG(info.st_mode)) return std::unexpected("not a regular file");
  return read_to_limit(
      static_cast<std::uint64_t>(info.st_size), max_bytes,
      [&](char* buffer, std::size_t room) -> std::int64_t {
        while (true) {
          const ssize_t got = ::read(file.get(), buffer, room);
          if (got >= 0 || errno != EINTR) return got;
        }
      },
      errno_text);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, FileAccess access) {
  struct stat before {};
  if (access == FileAccess::as_before && ::stat(path.c_str(), &before) == 0) {
    return write_file_atomically_with_mode(path, bytes, before.st_mode & 07777);
  }
  return write_file_atomically_with_mode(path, bytes, file_mode(access));
}

std::expected<void, std::string> write_file_atomically_with_mode(const std::filesystem::path& path,
                                                                 std::string_view bytes,
                                                                 mode_t mode) {
  // Where the file system allows, the content is written to an unnamed file that gets its
  // temporary name only once it is complete and on disk, so a kill while writing leaves nothing
  // and the name lives only for the moment until the rename. Otherwise (or if naming it fails)
  // the temporary is named from the start. Either way start-up removes one a kill left behind.
  auto staged = stage_temporary(path, bytes, mode, /*unnamed=*/true);
  if (!staged) staged = stage_temporary(path, bytes, mode, /*unnamed=*/false);
  if (!staged) return std::unexpected(staged.error());
  if (::rename(staged->c_str(), path.c_str()) != 0) {
    const std::string rename_error = errno_text();
    ::unlink(staged->c_str());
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

std::expected<void, std::string> make_folder_private(const std::filesystem::path& folder) {
  if (::chmod(folder.c_str(), folder_mode(FileAccess::owner_only)) != 0) {
    return std::unexpected(path_text(folder) + ": " + errno_text());
  }
  return {};
}

void keep_from_child_processes(std::FILE* file) {
  const int fd = ::fileno(file);
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
