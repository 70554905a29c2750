#pragma once

// The updater's GET: the manifest and the package are often served through a redirect to a
// download host, so up to 10 redirects are followed, each to an https address only. Nothing
// secret travels with these requests; the site's own API never follows redirects.

#include <expected>
#include <string>

#include "base/http_client.h"

inline constexpr int kMaxUpdateRedirects = 10;

// The final answer (whose status is not 3xx, or a 3xx without an address), or the failure in a
// player's words: the HTTP seam's description, or why a redirect was not followed. Technical
// details go to the log.
std::expected<HttpResponse, std::string> fetch_following_https_redirects(HttpClient& http,
                                                                         HttpRequest request);
