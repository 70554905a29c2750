#include "base/file_io.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/path_text.h"

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::unexpected("is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  try {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("read error");
    return bytes;
  } catch (const std::exception& failure) {
    // The stream library reports some read errors by throwing from inside the iterator.
    return std::unexpected(failure.what());
  }
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return bytes;
}
