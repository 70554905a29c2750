/*
 * Writes the trusted comment of a release and checks such a comment against an offered version and
 * the system's platform keys. The check looks up both fields by name, so their order and any
 * additional words do not matter. It compares text only; verifying the signature over the comment
 * is not done here.
 */
#include "updates/signed_release.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace {

// The value of the first "name:value" word of `comment`, words being separated by spaces or tabs.
std::optional<std::string_view> field(std::string_view comment, std::string_view name) {
  while (!comment.empty()) {
    const std::size_t start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const std::size_t end = comment.find_first_of(" \t");
    const std::string_view word = comment.substr(0, end);
    // The length test comes first so that the index stays inside the word. The colon has to follow
    // the name directly: "versions:1" is not a "version" field, while "version:" is one with an
    // empty value.
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == ':') {
      return word.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end);
  }
  return std::nullopt;
}

}  // namespace

std::string release_trusted_comment(std::string_view version, std::string_view platform_key) {
  return fmt::format("version:{} platform:{}", version, platform_key);
}

std::expected<void, std::string> check_signed_release(
    std::string_view trusted_comment, std::string_view version,
    const std::vector<std::string>& platform_keys) {
  const auto signed_version = field(trusted_comment, "version");
  const auto signed_platform = field(trusted_comment, "platform");
  if (!signed_version || !signed_platform) {
    return std::unexpected(fmt::format(
        "The update's signature does not say which version and system it is for, so version {} "
        "was not installed",
        version));
  }
  // One match among the keys is enough; an empty list matches nothing, so the check then fails.
  const bool this_platform = std::ranges::find(platform_keys, *signed_platform) != platform_keys.end();
  // The version has to match character for character; "0.3.4" and "0.3.4+a" count as different
  // here.
  if (*signed_version != version || !this_platform) {
    return std::unexpected(fmt::format(
        "The update's signature is for version {} on {}, not the offered version {} on {}",
        *signed_version, *signed_platform, version,
        platform_keys.empty() ? std::string("this system") : platform_keys.front()));
  }
  return {};
}
