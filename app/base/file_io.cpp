#include "base/file_io.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "base/file_io_parts.h"
#include "base/path_text.h"

namespace {

// Links are followed at most this deep, as the systems themselves do before giving up.
constexpr int kMaxLinkDepth = 40;

std::filesystem::path temporary_prefix(const std::filesystem::path& path) {
  std::filesystem::path prefix = ".";
  prefix += path.filename().native();
  prefix += ".tmp-";
  return prefix;
}

// Where a chain of links starting at `path` ends, or why it cannot be followed.
std::expected<std::filesystem::path, std::string> final_target(std::filesystem::path path) {
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return std::unexpected(error.message());
    if (!std::filesystem::is_symlink(status)) {
      if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return std::unexpected(path_text(path) + " is not a regular file");
      }
      return path;
    }
    const auto target = std::filesystem::read_symlink(path, error);
    if (error) return std::unexpected(error.message());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected("too many levels of links");
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::random_device random;
  auto name = temporary_prefix(path);
  name += std::to_string(random());
  return path.parent_path() / name;
}

bool is_temporary_name_of(const std::filesystem::path& name, const std::filesystem::path& path) {
  const auto& text = name.native();
  const auto prefix_path = temporary_prefix(path);
  const auto& prefix = prefix_path.native();
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end(),
                     [](auto c) { return c >= '0' && c <= '9'; });
}

std::string too_large_text(std::size_t max_bytes) {
  return fmt::format("larger than {} KiB", max_bytes / 1024);
}

std::expected<std::string, std::string> read_to_limit(
    std::uint64_t size_hint, std::size_t max_bytes, const ReadSome& read_some,
    const std::function<std::string()>& error_text) {
  if (size_hint > max_bytes) return std::unexpected(too_large_text(max_bytes));
  // One byte more than the file's size, so the first read already meets the end.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size_hint) + 1);
  constexpr std::size_t kChunk = 1 << 16;
  while (true) {
    const std::size_t used = bytes.size();
    // The file may grow while it is read: at most one byte beyond the limit is ever held.
    std::size_t room = bytes.capacity() > used ? bytes.capacity() - used : kChunk;
    room = std::min(room, max_bytes + 1 - used);
    bytes.resize(used + room);
    const std::int64_t got = read_some(bytes.data() + used, room);
    if (got < 0) return std::unexpected(error_text());
    bytes.resize(used + static_cast<std::size_t>(got));
    if (bytes.size() > max_bytes) return std::unexpected(too_large_text(max_bytes));
    if (got == 0) return bytes;
  }
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes) {
  auto bytes = read_whole_file(path, max_bytes);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return bytes;
}

std::expected<void, std::string> write_file_atomically_through_links(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  const auto target = final_target(path);
  if (!target) return std::unexpected(target.error());
  return write_file_atomically(*target, bytes, access);
}

void remove_stale_temporaries(const std::filesystem::path& path) {
  std::error_code error;
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    // Only regular files: a link or folder of that name was not made by a write of ours.
    if (!is_temporary_name_of(it->path().filename(), path) || !it->is_regular_file(entry_error) ||
        it->is_symlink(entry_error)) {
      continue;
    }
    std::filesystem::remove(it->path(), entry_error);
  }
}

std::vector<std::filesystem::path> subfolders(const std::filesystem::path& parent) {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (it->is_directory(entry_error)) folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}
