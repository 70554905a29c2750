#pragma once

// The one request shape the site understands: a JSON POST to <origin>/api/dezezaviv, and how every
// outcome becomes either the answer's JSON or a message for the user.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/json.h"
#include "state/site_settings.h"

struct SiteError {
  std::uint16_t status = 0;  // the HTTP status, 0 when no answer arrived
  std::string message;       // shown to the user as it is
  // How long the site asked to be left alone (Retry-After in seconds); 0 when it did not say.
  std::chrono::seconds retry_after{0};

  bool operator==(const SiteError&) const = default;
};

// Sends `body` (an object whose first member is "action") to the site. Never touches AppState.
// A redirect is a failure: nothing, least of all the token, goes to another address.
std::expected<Json, SiteError> site_request(HttpClient& http, Json body,
                                            std::string_view base,
                                            const std::optional<std::string>& token,
                                            std::chrono::milliseconds timeout = kSiteTimeout);

// Sends {"action":"upload","lua":text} as site_request would, with the text (valid UTF-8) escaped
// into the request while it is sent: a large saved file is held only once on its way.
std::expected<Json, SiteError> site_upload(HttpClient& http, std::string_view text,
                                           std::string_view base,
                                           const std::optional<std::string>& token,
                                           std::chrono::milliseconds timeout = kSiteTimeout);
