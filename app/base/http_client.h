#pragma once

// The HTTP client seam. Each send() is a fresh client: nothing (connections, cookies) is kept
// from one request to the next. Certificates are checked against the system's trust store.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string user_agent;
  // Bounds the whole exchange: connecting, sending, waiting and reading the body.
  std::chrono::milliseconds timeout{30'000};
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  // False when the answer arrived but its body could not be read to the end.
  bool body_complete = true;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // The answer, whatever its status, or a description of why no HTTP answer arrived.
  virtual std::expected<HttpResponse, std::string> send(const HttpRequest& request) = 0;
};

struct HttpClientOptions {
  // Test-only: trust exactly this CA bundle instead of the system store. The program never sets
  // it; there is no environment variable or setting that reaches it.
  std::optional<std::filesystem::path> test_ca_bundle;
};

// The platform's client: libcurl on Linux, WinHTTP on Windows.
std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options = {});

// "Not Found" for 404 and so on; empty for a status without a standard phrase.
std::string_view http_reason_phrase(std::uint16_t status);
