#include "site/site_client.h"

#include <fmt/format.h>

#include "base/log.h"
#include "state/shipped_settings.h"

namespace {

constexpr std::string_view kSomethingWentWrong = "Something went wrong";

std::string user_agent() { return fmt::format("DadideviViradoroz/{}", shipped::kVersion); }

// The action named in a body, for the log; the rest of the body never goes there.
std::string action_of(const Json& body) {
  const auto action = body.find("action");
  return action != body.end() && action->is_string() ? action->get<std::string>() : "?";
}

}  // namespace

std::expected<Json, SiteError> site_request(HttpClient& http, Json body, std::string_view base,
                                            const std::optional<std::string>& token,
                                            std::chrono::milliseconds timeout) {
  const std::string action = action_of(body);
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(base) + "/api/dezezaviv";
  request.user_agent = user_agent();
  request.timeout = timeout;
  request.body = to_compact_json(body);
  body = nullptr;
  request.headers.emplace_back("Content-Type", "application/json");
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);

  const auto response = http.send(request);
  if (!response) {
    log_warning("{} to {} ({} bytes): no answer: {}", action, request.url, request.body.size(),
                response.error().detail);
    return std::unexpected(SiteError{0, fmt::format("Couldn't reach {}: {}", base,
                                                    describe_http_failure(response.error(),
                                                                          request))});
  }
  log_info("{} to {} ({} bytes): answered {} ({} bytes)", action, request.url, request.body.size(),
           response->status, response->body.size());

  if (response->status >= 300 && response->status <= 399) {
    return std::unexpected(SiteError{
        response->status,
        fmt::format("The site answered with a redirect to {}",
                    response->location.empty() ? "no address" : response->location)});
  }
  Json answer = parse_json_or_null(response->body);
  if (response->status >= 400) {
    std::string message(kSomethingWentWrong);
    if (answer.is_object()) {
      if (const auto error = answer.find("error"); error != answer.end() && error->is_string()) {
        message = error->get<std::string>();
      }
    }
    return std::unexpected(SiteError{response->status, std::move(message)});
  }
  return answer;
}
