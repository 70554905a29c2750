#include "site/site_client.h"

#include <fmt/format.h>

#include "shell/shipped_settings.h"

namespace {

constexpr std::string_view kSomethingWentWrong = "Something went wrong";

std::string user_agent() { return fmt::format("DadideviViradoroz/{}", shipped::kVersion); }

}  // namespace

std::expected<Json, SiteError> site_request(HttpClient& http, const Json& body,
                                            std::string_view base,
                                            const std::optional<std::string>& token,
                                            std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(base) + "/api/dezezaviv";
  request.user_agent = user_agent();
  request.timeout = timeout;
  request.body = to_compact_json(body);
  request.headers.emplace_back("Content-Type", "application/json");
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);

  const auto response = http.send(request);
  if (!response) {
    return std::unexpected(SiteError{0, fmt::format("Couldn't reach {}: {}", base, response.error())});
  }

  const Json answer = response->body_complete ? parse_json_or_null(response->body) : Json(nullptr);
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
