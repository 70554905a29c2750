#include <curl/curl.h>

#include <mutex>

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
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) return false;
    list = grown;
    return true;
  }
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : m_options(std::move(options)) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  std::expected<HttpResponse, std::string> send(const HttpRequest& request) override {
    CurlHandle curl;
    if (!curl.handle) return std::unexpected("the HTTP client could not be created");

    CurlHeaders headers;
    for (const auto& [name, value] : request.headers) {
      if (!headers.append(name + ": " + value)) {
        return std::unexpected("the HTTP client could not be created");
      }
    }

    HttpResponse response;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.handle;
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only web addresses: a hand-edited origin must never make the client read local files.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (m_options.test_ca_bundle) {
      const std::string bundle = path_text(*m_options.test_ca_bundle);
      curl_easy_setopt(h, CURLOPT_CAINFO, bundle.c_str());
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }

    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) {
      return std::unexpected(error_text[0] ? std::string(error_text)
                                           : std::string(curl_easy_strerror(result)));
    }
    response.status = static_cast<std::uint16_t>(status);
    response.body_complete = result == CURLE_OK;
    return response;
  }

 private:
  HttpClientOptions m_options;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options) {
  return std::make_unique<CurlHttpClient>(std::move(options));
}
