/*
 * Sends one HTTP request through a libcurl easy handle made for that call and freed after it.
 * While curl_easy_perform blocks, libcurl calls back: feed_body pulls a streamed request body from
 * an HttpBodyFeed, and collect_body pushes the answer into an HttpBodySink. A callback can only
 * tell libcurl to stop, so the feed and the sink keep the real reason, and send() looks there
 * before it translates the curl code. The options point at locals of send(), which must stay in
 * place while the transfer runs.
 */
#include <curl/curl.h>

#include <fmt/format.h>

#include <mutex>

#include "base/http_body_feed.h"
#include "base/http_body_sink.h"
#include "base/http_client.h"
#include "base/path_text.h"

namespace {

struct CurlHandle {
  CURL* handle = curl_easy_init();
  ~CurlHandle() { curl_easy_cleanup(handle); }
};

struct CurlHeaders {
  curl_slist* list = nullptr;
  ~CurlHeaders() { curl_slist_free_all(list); }
  bool append(const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list alone, so list changes
    // only on success and the destructor still frees what it held.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) return false;
    list = grown;
    return true;
  }
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* sink) {
  // Anything short of the whole piece makes libcurl stop with CURLE_WRITE_ERROR.
  return static_cast<HttpBodySink*>(sink)->append({data, size * count}) ? size * count : 0;
}

std::size_t feed_body(char* into, std::size_t size, std::size_t count, void* feed) {
  const auto piece = static_cast<HttpBodyFeed*>(feed)->next(into, size * count);
  // A plain 0 means the end of the body to libcurl, so a feed that failed has to abort instead.
  return piece ? *piece : CURL_READFUNC_ABORT;
}

HttpFailureKind failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpFailureKind::bad_address;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailureKind::name_not_found;
    case CURLE_COULDNT_CONNECT:
      return HttpFailureKind::cannot_connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailureKind::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpFailureKind::untrusted_certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpFailureKind::secure_connection_failed;
    // Comes from the announced length; a body the sink stops as it arrives gets the same kind
    // there.
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailureKind::too_large;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpFailureKind::connection_lost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return HttpFailureKind::invalid_answer;
    default:
      return HttpFailureKind::other;
  }
}

std::string header_of(CURL* h, const char* name) {
  curl_header* header = nullptr;
  // Takes the first header of that name from the last response. The value belongs to the handle,
  // so it is copied out while the handle lives.
  if (curl_easy_header(h, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return "";
  return header->value;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : m_options(std::move(options)) {
    static std::once_flag global_init;
    // Global setup runs once per process, even when several threads make clients.
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
    const HttpFailure not_created{HttpFailureKind::other, "the HTTP client could not be created"};
    CurlHandle curl;
    if (!curl.handle) return std::unexpected(not_created);

    CurlHeaders headers;
    for (const auto& [name, value] : request.headers) {
      if (!headers.append(name + ": " + value)) return std::unexpected(not_created);
    }

    HttpResponse response;
    HttpBodySink sink(request, response.body);
    // When the body file can't be opened, nothing is sent.
    if (sink.failure()) return std::unexpected(*sink.failure());

    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.handle;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only web addresses: a hand-edited origin must never make the client read local files.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Signals act on the whole process, so libcurl must not use them for its timeouts while other
    // threads run.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    // libcurl reads 0 as no time limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    // An announced length over the limit is refused before any of the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // Declared outside the branch because libcurl holds a pointer to it until the transfer ends.
    std::optional<HttpBodyFeed> feed;
    if (request.method == "POST" && request.body_source) {
      // With its size given and no fields, libcurl announces the length and reads the body
      // through the read function as it sends.
      feed.emplace(*request.body_source);
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body_source->size));
      curl_easy_setopt(h, CURLOPT_READFUNCTION, feed_body);
      curl_easy_setopt(h, CURLOPT_READDATA, &*feed);
    } else if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // With the size given, libcurl doesn't look for a terminating zero, so zero bytes inside the
      // body are sent too. It keeps the pointer without copying the data.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
      // Changes only the method's name: neither body nor body_source is sent.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (m_options.test_ca_bundle) {
      const std::string bundle = path_text(*m_options.test_ca_bundle);
      curl_easy_setopt(h, CURLOPT_CAINFO, bundle.c_str());
      // Clears the default certificate directory, which could otherwise be trusted beside the
      // bundle.
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }

    const CURLcode result = curl_easy_perform(h);
    // The file is closed whatever the result, but this outcome is looked at last, since a failed
    // transfer is the earlier cause.
    const bool finished = sink.finish();
    // libcurl reports only that writing stopped; the sink knows whether the limit or the file was
    // the reason.
    if (result == CURLE_WRITE_ERROR && sink.failure()) return std::unexpected(*sink.failure());
    if (result == CURLE_ABORTED_BY_CALLBACK && feed && feed->failure()) {
      return std::unexpected(*feed->failure());
    }
    if (result != CURLE_OK) {
      // error_text starts zeroed, so when libcurl leaves it empty the general text for the code is
      // used.
      return std::unexpected(HttpFailure{
          failure_kind(result),
          fmt::format("curl error {}: {}", static_cast<int>(result),
                      error_text[0] ? error_text : curl_easy_strerror(result))});
    }
    // The transfer went well, but the file could not be completed.
    if (!finished) return std::unexpected(*sink.failure());
    long status = 0;
    // libcurl writes a long here, so the narrower response field can't be passed directly.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<std::uint16_t>(status);
    response.location = header_of(h, "Location");
    response.retry_after = header_of(h, "Retry-After");
    return response;
  }

 private:
  HttpClientOptions m_options;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options) {
  return std::make_unique<CurlHttpClient>(std::move(options));
}
