/*
 * Lists manifest keys from most to least specific: windows, x86_64 and nsis give
 * windows-x86_64-nsis, then windows-x86_64.
 */
#include "updates/update_platform.h"

std::vector<std::string> platform_keys(const UpdatePlatform& platform) {
  std::vector<std::string> keys;
  const std::string base = platform.target + "-" + platform.arch;
  if (!platform.bundle_type.empty() && platform.bundle_type != "unknown") {
    keys.push_back(base + "-" + platform.bundle_type);
  }
  keys.push_back(base);
  return keys;
}
