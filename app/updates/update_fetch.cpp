/*
 * Sends a request and follows its redirects one at a time, so that each new address is checked
 * before it is contacted. The first address must parse and be https; after that the loop sends,
 * logs, and returns the answer, gives up, or goes round with the new address. The same request is
 * reused, so its other fields stay as the caller set them.
 */
#include "updates/update_fetch.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/log.h"
#include "base/url.h"

namespace {

bool is_redirect(std::uint16_t status) { return status >= 300 && status <= 399; }

// How much of the answer arrived: a download goes to the request's file, not into the body.
std::uintmax_t received_bytes(const HttpRequest& request, const HttpResponse& response) {
  if (!request.body_file) return response.body.size();
  std::error_code error;
  const auto size = std::filesystem::file_size(*request.body_file, error);
  return error ? 0 : size;
}

}  // namespace

std::expected<HttpResponse, std::string> fetch_following_https_redirects(HttpClient& http,
                                                                         HttpRequest request) {
  auto url = Url::parse(request.url);
  if (!url) return std::unexpected(fmt::format("{} is not a valid web address", request.url));
  if (url->scheme() != "https") {
    return std::unexpected(fmt::format("the address {} isn't https", request.url));
  }
  for (int redirects = 0;; ++redirects) {
    auto response = http.send(request);
    if (!response) {
      log_warning("GET {}: no answer: {}", request.url, response.error().detail);
      return std::unexpected(describe_http_failure(response.error(), request));
    }
    log_info("GET {}: answered {} ({} bytes)", request.url, response->status,
             received_bytes(request, *response));
    if (!is_redirect(response->status) || response->location.empty()) return std::move(*response);
    // With a limit of 10, ten redirects are followed and an eleventh fails, after 11 requests in
    // all.
    if (redirects == kMaxUpdateRedirects) {
      return std::unexpected(fmt::format("it redirected more than {} times", kMaxUpdateRedirects));
    }
    // Resolved against the current address, so a relative location such as /files/a stays on the
    // same host.
    url = Url::parse(response->location, *url);
    if (!url) {
      return std::unexpected(
          fmt::format("it redirected to {}, which is not a valid web address", response->location));
    }
    if (url->scheme() != "https") {
      return std::unexpected(fmt::format("it redirected to {}, which isn't https", url->href()));
    }
    request.url = url->href();
  }
}
