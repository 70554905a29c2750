#include "site/site_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/log.h"
#include "base/unicode_text.h"
#include "site/upload_body.h"
#include "state/shipped_settings.h"

namespace {

// Longer than this, a site's text is not a sentence for the window.
constexpr std::size_t kLongestSiteMessage = 200;

std::string user_agent() { return fmt::format("DadideviViradoroz/{}", shipped::kVersion); }

// The action named in a body, for the log; the rest of the body never goes there.
std::string action_of(const Json& body) {
  const auto action = body.find("action");
  return action != body.end() && action->is_string() ? action->get<std::string>() : "?";
}

// The site's own words about a failure: its "error" (or "message") text, or a body of plain text.
std::string site_text(const Json& answer, std::string_view body) {
  if (answer.is_object()) {
    for (const char* member : {"error", "message"}) {
      const auto text = answer.find(member);
      if (text != answer.end() && text->is_string()) return text->get<std::string>();
    }
    return {};
  }
  return answer.is_null() ? std::string(body) : std::string();
}

// A short line of plain text is written for a person; a web page, a stack trace or a dump is not.
bool meant_for_a_person(std::string_view text) {
  if (text.empty() || text.size() > kLongestSiteMessage || text.front() == '<') return false;
  return std::ranges::none_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Our own sentence for a failure the site did not put in words for a person.
std::string failure_in_our_words(std::uint16_t status, std::string_view base) {
  // Not found or not allowed at the API's address: the site setting does not lead to the site.
  if (status == 404 || status == 405) {
    return fmt::format("{} doesn't answer like the website (error {}). Check the site address.",
                       base, status);
  }
  if (status >= 500) return fmt::format("The website had a problem (error {})", status);
  return fmt::format("The website refused the request (error {})", status);
}

// Retry-After as a number of seconds. Its other form, a date, would need the clocks of both ends to
// agree; such an answer is waited for as if it had said nothing.
std::chrono::seconds retry_after_of(std::string_view text) {
  text = trim_white_space(text);
  std::uint32_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::chrono::seconds(0);
  }
  return std::chrono::seconds(seconds);
}

// A POST to the site's API with the headers every request carries; the caller gives the body.
HttpRequest site_post(std::string_view base, const std::optional<std::string>& token,
                      std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(base) + "/api/dezezaviv";
  request.user_agent = user_agent();
  request.timeout = timeout;
  request.headers.emplace_back("Content-Type", "application/json");
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  return request;
}

// Sends a request made by site_post and makes its outcome the answer's JSON or a message.
std::expected<Json, SiteError> exchange(HttpClient& http, const HttpRequest& request,
                                        std::string_view action, std::string_view base) {
  const std::uint64_t body_size =
      request.body_source ? request.body_source->size : request.body.size();
  const auto response = http.send(request);
  if (!response) {
    log_warning("{} to {} ({} bytes): no answer: {}", action, request.url, body_size,
                response.error().detail);
    return std::unexpected(SiteError{0, fmt::format("Couldn't reach {}: {}", base,
                                                    describe_http_failure(response.error(),
                                                                          request))});
  }
  log_info("{} to {} ({} bytes): answered {} ({} bytes)", action, request.url, body_size,
           response->status, response->body.size());

  if (response->status >= 300 && response->status <= 399) {
    return std::unexpected(SiteError{
        response->status,
        fmt::format("The site answered with a redirect to {}",
                    response->location.empty()
                        ? "no address"
                        : displayable_text(response->location, kLongestSiteMessage))});
  }
  Json answer = parse_json_or_null(response->body);
  if (response->status >= 400) {
    std::string text = site_text(answer, response->body);
    const bool shown = meant_for_a_person(text) && response->status != 404 &&
                       response->status != 405;
    if (!shown && !text.empty()) log_warning("the site's own text, not shown: {}", log_safe(text));
    return std::unexpected(SiteError{
        response->status, shown ? std::move(text) : failure_in_our_words(response->status, base),
        retry_after_of(response->retry_after)});
  }
  return answer;
}

}  // namespace

std::expected<Json, SiteError> site_request(HttpClient& http, Json body, std::string_view base,
                                            const std::optional<std::string>& token,
                                            std::chrono::milliseconds timeout) {
  HttpRequest request = site_post(base, token, timeout);
  request.body = to_compact_json(body);
  return exchange(http, request, action_of(body), base);
}

std::expected<Json, SiteError> site_upload(HttpClient& http, std::string_view text,
                                           std::string_view base,
                                           const std::optional<std::string>& token,
                                           std::chrono::milliseconds timeout) {
  UploadBody body(text);
  HttpRequest request = site_post(base, token, timeout);
  request.body_source = body.source();
  return exchange(http, request, "upload", base);
}
