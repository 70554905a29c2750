#pragma once

// The updater facility: built from the updater settings, it checks the manifest endpoints for a
// newer release and downloads that release's package, handing it on only once its signature
// has verified.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"
#include "updates/minisign.h"
#include "updates/semver.h"
#include "updates/update_platform.h"

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoReleaseJson =
    "Could not fetch a valid release JSON from the remote";

// A package is a whole program, a few MiB: this is generous, and still bounds the disk it takes.
inline constexpr std::uint64_t kPackageLimit = std::uint64_t{256} << 20;

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 text of the minisign public key file
  std::string current_version;
  UpdatePlatform platform;
  std::string user_agent;
  std::chrono::milliseconds manifest_timeout{30'000};
  // A package is a whole program: allow a slow line the time to bring it.
  std::chrono::milliseconds download_timeout{std::chrono::minutes(15)};
};

// The endpoint override: the one URL in `value` when it is valid UTF-8 and an absolute URL,
// nothing when it is unset or unusable, and kInsecureEndpoint when it is not https.
std::expected<std::optional<std::string>, std::string> endpoint_override(
    const std::optional<std::string>& value);

struct UpdateOffer {
  std::string version;  // as the manifest wrote it, without leading "v"s
  std::string download_url;
  std::string signature;

  bool operator==(const UpdateOffer&) const = default;
};

class Updater {
 public:
  // Refuses settings it cannot work with: no endpoint, an endpoint that is not an https URL, a
  // public key that is missing or cannot be read (no check may run without one), a current
  // version that is not a semantic version.
  static std::expected<Updater, std::string> create(UpdaterSettings settings);

  // Fetches the manifest from the first endpoint that gives one. No update (none when the
  // release is not newer, or the endpoint answered 204) or the newer release's package.
  std::expected<std::optional<UpdateOffer>, std::string> check(HttpClient& http) const;

  // Downloads the package into `file` (streamed, never whole in memory) and verifies it against
  // the public key and the offer: its signature's trusted comment must name the offered version
  // and this platform. On failure `file` is removed.
  std::expected<void, std::string> download(HttpClient& http, const UpdateOffer& offer,
                                            const std::filesystem::path& file) const;

 private:
  Updater(UpdaterSettings settings, MinisignPublicKey key, SemVer current)
      : m_settings(std::move(settings)), m_key(key), m_current(std::move(current)) {}

  UpdaterSettings m_settings;
  MinisignPublicKey m_key;
  SemVer m_current;
};
