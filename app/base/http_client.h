#pragma once

// The HTTP client seam. Each send() is a fresh client: nothing (connections, cookies) is kept
// from one request to the next. Certificates are checked against the system's trust store.
// Redirects are never followed here: a 3xx is an answer like any other, and the caller decides
// (the site client refuses it, the updater follows https ones itself).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a site's API answer or the update manifest may weigh: real ones are a few hundred bytes.
inline constexpr std::uint64_t kAnswerLimit = std::uint64_t{1} << 20;

// A request body made while it is sent, so that a large one is never held whole a second time.
// Its size is announced as the Content-Length before any of it is read (never chunked: a site
// may not take that), and the client then pulls exactly that many bytes through `read`.
struct HttpBodySource {
  std::uint64_t size = 0;
  // Writes the next bytes of the body at `into`, at most `room` of them, and tells how many. It is
  // never asked for more than `size` bytes in all, nor asked again once it has given them.
  std::function<std::size_t(char* into, std::size_t room)> read;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set (on a POST), the body comes from here and `body` is not sent.
  std::optional<HttpBodySource> body_source;
  std::string user_agent;
  // Bounds the whole exchange: connecting, sending, waiting and reading the body.
  std::chrono::milliseconds timeout{30'000};
  // A body announced or arriving longer than this ends the exchange as too_large.
  std::uint64_t body_limit = kAnswerLimit;
  // When set, the body goes into this file (created or emptied first) instead of into memory.
  std::optional<std::filesystem::path> body_file;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // Empty when the body went to the request's body_file.
  std::string body;
  // The Location header as the server sent it (possibly relative); empty when there is none.
  std::string location;
  // The Retry-After header as the server sent it; empty when there is none.
  std::string retry_after;
};

// Why no whole answer arrived. Each kind has one wording for the user, the same on every
// system (describe_http_failure); the platform's own text goes to the log.
enum class HttpFailureKind {
  bad_address,
  name_not_found,
  cannot_connect,
  timed_out,
  untrusted_certificate,
  secure_connection_failed,
  connection_lost,
  invalid_answer,
  too_large,
  cannot_save,
  other,
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::other;
  std::string detail;  // technical, for the log
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // The answer with its whole body, whatever its status; or why there is none. A body that
  // cannot be read to its end (time out, cut off, over the limit) is a failure too.
  virtual std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) = 0;
};

struct HttpClientOptions {
  // Test-only: trust exactly this CA bundle instead of the system store. The program never sets
  // it; there is no environment variable or setting that reaches it.
  std::optional<std::filesystem::path> test_ca_bundle;
};

// The platform's client: libcurl on Linux, WinHTTP on Windows.
std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options = {});

// A short sentence a player understands, such as "the site didn't answer within 30 seconds";
// `request` gives the limits the failure may name.
std::string describe_http_failure(const HttpFailure& failure, const HttpRequest& request);

// "Not Found" for 404 and so on; empty for a status without a standard phrase.
std::string_view http_reason_phrase(std::uint16_t status);
