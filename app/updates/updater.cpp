/*
 * Finds a newer release and downloads it to a file whose signature has been checked. create
 * validates the settings once and keeps the parsed key and version, which check and download then
 * rely on. check asks the endpoints in order until one gives a usable manifest, and returns an
 * offer, nothing when there is no update, or an error. download takes that offer, fetches the
 * package and verifies it, and leaves the file on disk only on success.
 */
#include "updates/updater.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "base/url.h"
#include "updates/endpoint_url.h"
#include "updates/manifest.h"
#include "updates/signed_release.h"
#include "updates/update_fetch.h"

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

std::string status_with_reason(std::uint16_t status) {
  const std::string_view reason = http_reason_phrase(status);
  return reason.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, reason);
}

}  // namespace

// Has three outcomes: no value means there is no override to use, a string is the override in
// normalised form, and an error means a valid URL that is not https. That last case is reported
// rather than ignored.
std::expected<std::optional<std::string>, std::string> endpoint_override(
    const std::optional<std::string>& value) {
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  // A value that is not a URL is ignored, as is one whose domain needs international processing.
  const auto url = Url::parse(*value);
  if (!url) return std::nullopt;
  if (url->scheme() != "https") return std::unexpected(std::string(kInsecureEndpoint));
  return url->href();
}

std::expected<Updater, std::string> Updater::create(UpdaterSettings settings) {
  if (settings.endpoints.empty()) return std::unexpected("No updater endpoint is configured");
  // Taken by reference, so the normalised URL replaces the configured text that check later fills
  // in.
  for (auto& endpoint : settings.endpoints) {
    const auto url = Url::parse(endpoint);
    if (!url) {
      return std::unexpected(
          fmt::format("The configured updater endpoint is not a valid URL: {}", endpoint));
    }
    if (url->scheme() != "https") return std::unexpected(std::string(kInsecureEndpoint));
    // The serialisation writes braces in a path as %7B and %7D, which the placeholders expect.
    endpoint = url->href();
  }
  if (settings.public_key.empty()) {
    return std::unexpected("No updater public key is configured, so updates cannot be verified");
  }
  auto key = decode_minisign_public_key(settings.public_key);
  if (!key) {
    return std::unexpected(fmt::format("The updater public key is unusable: {}", key.error()));
  }
  auto current = parse_semver(settings.current_version);
  if (!current) {
    return std::unexpected(
        fmt::format("The program's version is not a semantic version: {}", current.error()));
  }
  return Updater(std::move(settings), *key, std::move(*current));
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(HttpClient& http) const {
  const UrlPlaceholders placeholders{m_settings.current_version, m_settings.platform.target,
                                     m_settings.platform.arch, m_settings.platform.bundle_type};
  // Keeps the latest failure while later endpoints are tried. It is reported only if none of them
  // yields a manifest.
  std::optional<std::string> last_error;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : m_settings.endpoints) {
    const std::string url_text = fill_url_placeholders(endpoint, placeholders);
    const auto url = Url::parse(url_text);
    // Parsed again because create saw this text with its placeholders still unfilled.
    if (!url) {
      last_error = fmt::format("The updater endpoint is not a valid URL: {}", url_text);
      continue;
    }
    HttpRequest request;
    request.url = url->href();
    request.user_agent = m_settings.user_agent;
    request.timeout = m_settings.manifest_timeout;
    request.headers.emplace_back("Accept", "application/json");
    const auto response = fetch_following_https_redirects(http, std::move(request));
    if (!response) {
      last_error = fmt::format("Couldn't reach {}: {}", url->href(), response.error());
      continue;
    }
    // Any answer outside 2xx just moves on: it says nothing the user could act on.
    if (!is_success(response->status)) continue;
    // An endpoint's 204 means there is no update. It ends the whole check, so later endpoints are
    // not asked and earlier failures are dropped.
    if (response->status == 204) return std::nullopt;
    auto parsed = parse_manifest(response->body);
    if (!parsed) {
      last_error = parsed.error();
      continue;
    }
    manifest = std::move(*parsed);
    break;
  }
  // If the first endpoint is unreachable and the second answers 404, the first one's error is
  // returned. If all answer outside 2xx, no error was stored and the general message is used.
  if (!manifest) return std::unexpected(last_error.value_or(std::string(kNoReleaseJson)));

  // The package is picked before the versions are compared, so a manifest without this
  // platform is reported even when it is not newer.
  auto package = pick_package(*manifest, platform_keys(m_settings.platform));
  if (!package) return std::unexpected(package.error());
  // With 0.3.3 running, a manifest for 0.3.3 or 0.3.2 gives no offer, while 0.3.4 does.
  if (compare_semver(manifest->version, m_current) <= 0) return std::nullopt;
  return UpdateOffer{manifest->version.text(), std::move(package->url),
                     std::move(package->signature)};
}

std::expected<void, std::string> Updater::download(HttpClient& http, const UpdateOffer& offer,
                                                   const std::filesystem::path& file) const {
  HttpRequest request;
  request.url = offer.download_url;
  request.user_agent = m_settings.user_agent;
  request.timeout = m_settings.download_timeout;
  request.headers.emplace_back("Accept", "application/octet-stream");
  request.body_limit = kPackageLimit;
  // The body goes to this file, which the signature check below then reads.
  request.body_file = file;
  // Runs as a function called on the spot, so that each early return inside it reaches the one
  // clean-up below.
  const auto downloaded = [&]() -> std::expected<void, std::string> {
    const auto response = fetch_following_https_redirects(http, std::move(request));
    if (!response) return std::unexpected(fmt::format("Download request failed: {}", response.error()));
    if (!is_success(response->status)) {
      return std::unexpected(fmt::format("Download request failed with status: {}",
                                         status_with_reason(response->status)));
    }
    // The file checked here is the very file handed on to be installed.
    const auto trusted_comment = verify_minisign_file(file, offer.signature, m_key);
    if (!trusted_comment) return std::unexpected(trusted_comment.error());
    // A good signature is not enough: the signed comment also has to pass a check against the
    // offered version and this platform's keys.
    return check_signed_release(*trusted_comment, offer.version,
                                platform_keys(m_settings.platform));
  }();
  // Covers a failed request, a bad status and a failed verification alike, so no rejected package
  // is meant to stay behind. An error from the removal is ignored in order to return the original
  // reason.
  if (!downloaded) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return downloaded;
}
