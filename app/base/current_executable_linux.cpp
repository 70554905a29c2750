#include <system_error>

#include "base/current_executable.h"

std::filesystem::path current_executable() {
  // Read once: after an update has replaced the file, /proc/self/exe names the deleted old one,
  // and the restart must start the new file at the same path.
  static const std::filesystem::path path = [] {
    std::error_code error;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : resolved;
  }();
  return path;
}
