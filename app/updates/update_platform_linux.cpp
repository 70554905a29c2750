#include <cstdlib>

#include "updates/update_platform.h"

UpdatePlatform this_update_platform() {
#if defined(__aarch64__)
  const char* arch = "aarch64";
#else
  const char* arch = "x86_64";
#endif
  // The Linux build is a plain executable: it records no installer kind.
  return UpdatePlatform{"linux", arch, "unknown"};
}

std::optional<std::string> read_update_url_variable() {
  // getenv is only unsafe against concurrent setenv, which the program never calls.
  const char* value = std::getenv(kUpdateUrlVariable);
  if (!value) return std::nullopt;
  return std::string(value);
}
