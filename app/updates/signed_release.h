#pragma once

// What a package's signature says it is. packaging/sign-release writes the version and the
// platform key into the signature's trusted comment ("version:0.3.4 platform:linux-x86_64"), which
// the signature covers; the updater installs a package only when that names the version the
// manifest offers and this system, so an older signed package cannot come back under a newer
// number or another system's package be taken for this one's.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The trusted comment as sign-release writes it for `version` and `platform_key`.
std::string release_trusted_comment(std::string_view version, std::string_view platform_key);

// Succeeds when `trusted_comment` names `version` and one of `platform_keys`; otherwise the text
// the user sees.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      std::string_view version,
                                                      const std::vector<std::string>& platform_keys);
