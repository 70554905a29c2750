#pragma once

// What this build is, as the update manifest names it, and where it reads the endpoint override.
// Each platform's file (update_platform_linux.cpp, update_platform_win.cpp) defines the two
// functions at the bottom.

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kUpdateUrlVariable = "TOLMARIN_DEZEZAVIV_UPDATE_URL";

struct UpdatePlatform {
  std::string target;       // "linux", "windows"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // the installer kind the build was packaged as, or "unknown"
};

// The manifest keys looked for, in order: target-arch-kind (when the kind is known), target-arch.
std::vector<std::string> platform_keys(const UpdatePlatform& platform);

UpdatePlatform this_update_platform();

// The raw value of TOLMARIN_DEZEZAVIV_UPDATE_URL as UTF-8 (possibly invalid, which the caller
// treats as unset), or none when it is not set.
std::optional<std::string> read_update_url_variable();
