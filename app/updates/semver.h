#pragma once

// Semantic versions (major.minor.patch, optional pre-release and build metadata) and their order.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
  std::string build;                     // metadata after "+", ignored by the order

  // The version in its canonical text form, as it was parsed.
  std::string text() const;
};

// Parses a whole text as a semantic version; the error describes the first problem found.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence: major, minor, patch, then pre-release (a release ranks above its pre-releases;
// identifiers compare numerically when both are numbers, numbers rank below words, and a longer
// list ranks above its own prefix). Build metadata is not looked at.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);
