#include <windows.h>
// after windows.h
#include <winhttp.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>

#include "base/http_body_feed.h"
#include "base/http_body_sink.h"
#include "base/http_client.h"
#include "base/windows_text_win.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one write of a streamed body hands WinHTTP: as much as libcurl's upload buffer holds.
constexpr std::size_t kBodyPieceSize = 64 * 1024;

struct InternetHandle {
  HINTERNET handle = nullptr;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() {
    if (handle) ::WinHttpCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
};

// What the secure-failure notification told about a refused certificate.
struct SecureFailure {
  DWORD flags = 0;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && info) {
    reinterpret_cast<SecureFailure*>(context)->flags |= *static_cast<DWORD*>(info);
  }
}

HttpFailureKind secure_failure_kind(DWORD flags) {
  constexpr DWORD kCertificateRefused =
      WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
      WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
  return flags & kCertificateRefused ? HttpFailureKind::untrusted_certificate
                                     : HttpFailureKind::secure_connection_failed;
}

HttpFailureKind failure_kind(DWORD code, const SecureFailure& secure) {
  switch (code) {
    // Wine's WinHTTP passes some socket errors on as they are.
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return HttpFailureKind::timed_out;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return HttpFailureKind::name_not_found;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return HttpFailureKind::cannot_connect;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return HttpFailureKind::connection_lost;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return HttpFailureKind::bad_address;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return HttpFailureKind::invalid_answer;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return secure_failure_kind(secure.flags);
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return HttpFailureKind::untrusted_certificate;
    default:
      return HttpFailureKind::other;
  }
}

// WinHTTP's own texts are not always installed (and Wine has none): the log gets the code, the
// certificate flags and whatever text the system has.
HttpFailure failure(DWORD code, const SecureFailure& secure) {
  return HttpFailure{failure_kind(code, secure),
                     fmt::format("WinHTTP error {} (certificate flags {:#x}): {}", code,
                                 secure.flags, windows_error_text(code, L"winhttp.dll"))};
}

// A response header as text; empty when the answer has none.
std::string header_text(HINTERNET request, DWORD which) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return "";
  }
  value.resize(size / sizeof(wchar_t));
  return utf8_text(value);
}

// WinHTTP has no total timeout, only one per step: each step gets what is left of the whole, so
// the exchange ends within about the timeout (a step already running keeps its own limit).
bool limit_to_remaining(HINTERNET request, Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) {
    ::SetLastError(ERROR_WINHTTP_TIMEOUT);
    return false;
  }
  const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
  // The wait for the answer's headers has a limit of its own besides the receive limit.
  DWORD response_ms = static_cast<DWORD>(ms);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                     sizeof(response_ms));
  return ::WinHttpSetTimeouts(request, ms, ms, ms, ms);
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpClientOptions options) : m_options(std::move(options)) {}

  std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) override {
    // The Windows client always checks certificates against the system's trust store; a test
    // CA bundle cannot be honoured here, and pretending to would hide a wrong test.
    if (m_options.test_ca_bundle) {
      return std::unexpected(HttpFailure{
          HttpFailureKind::other, "a test CA bundle is not supported by the Windows HTTP client"});
    }
    const auto deadline = Clock::now() + request.timeout;
    SecureFailure secure;
    const auto fail = [&secure](DWORD code) { return std::unexpected(failure(code, secure)); };

    const std::wstring url = wide_text(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      return fail(ERROR_WINHTTP_INVALID_URL);
    }
    // Only web addresses: a hand-edited origin must never reach anything else.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    // The system's proxy settings (those of the user, automatic configuration included); where
    // that access type is unknown (before Windows 8.1), WinHTTP's default proxy.
    const std::wstring agent = wide_text(request.user_agent);
    InternetHandle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.handle) {
      session.handle = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (!session.handle) {
      return std::unexpected(
          HttpFailure{HttpFailureKind::other, "the HTTP client could not be created"});
    }

    InternetHandle connection(::WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
    if (!connection.handle) return fail(::GetLastError());

    const std::wstring method = wide_text(request.method);
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    InternetHandle http(::WinHttpOpenRequest(connection.handle, method.c_str(), target.c_str(),
                                             nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!http.handle) return fail(::GetLastError());

    // A 3xx is an answer like any other (the caller decides), and the connection ends with the
    // request, since every request has a fresh client.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(http.handle, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof(redirects));
    DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
    ::WinHttpSetOption(http.handle, WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive,
                       sizeof(no_keep_alive));

    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure);
    ::WinHttpSetOption(http.handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
    ::WinHttpSetStatusCallback(http.handle, on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

    std::wstring headers;
    for (const auto& [name, value] : request.headers) {
      headers += wide_text(name) + L": " + wide_text(value) + L"\r\n";
    }
    if (!headers.empty() && !::WinHttpAddRequestHeaders(
                                http.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return fail(::GetLastError());
    }

    return exchange(http.handle, request, deadline, secure);
  }

 private:
  // Sends the prepared request with its length announced and no body, then the body piece by
  // piece as its source gives it, each write within what is left of the whole exchange's time.
  static std::expected<void, HttpFailure> send_streamed(HINTERNET handle,
                                                        const HttpBodySource& source,
                                                        Clock::time_point deadline,
                                                        const SecureFailure& secure) {
    const DWORD total = static_cast<DWORD>(source.size);
    if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              total, 0)) {
      return std::unexpected(failure(::GetLastError(), secure));
    }
    HttpBodyFeed feed(source);
    std::vector<char> piece(kBodyPieceSize);
    for (;;) {
      const auto given = feed.next(piece.data(), piece.size());
      if (!given) return std::unexpected(*feed.failure());
      if (*given == 0) return {};
      DWORD written = 0;
      if (!limit_to_remaining(handle, deadline) ||
          !::WinHttpWriteData(handle, piece.data(), static_cast<DWORD>(*given), &written)) {
        return std::unexpected(failure(::GetLastError(), secure));
      }
    }
  }

  // Sends the prepared request and reads the answer.
  static std::expected<HttpResponse, HttpFailure> exchange(HINTERNET handle,
                                                           const HttpRequest& request,
                                                           Clock::time_point deadline,
                                                           const SecureFailure& secure) {
    const auto fail = [&secure](DWORD code) { return std::unexpected(failure(code, secure)); };
    HttpResponse response;
    HttpBodySink sink(request, response.body);
    if (sink.failure()) return std::unexpected(*sink.failure());

    if (!limit_to_remaining(handle, deadline)) return fail(::GetLastError());
    if (request.body_source) {
      if (auto sent = send_streamed(handle, *request.body_source, deadline, secure); !sent) {
        return std::unexpected(sent.error());
      }
    } else {
      const DWORD body_size = static_cast<DWORD>(request.body.size());
      void* body = body_size ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
      if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size,
                                body_size, 0)) {
        return fail(::GetLastError());
      }
    }
    if (!limit_to_remaining(handle, deadline)) return fail(::GetLastError());
    if (!::WinHttpReceiveResponse(handle, nullptr)) return fail(::GetLastError());

    DWORD status = 0;
    DWORD status_size = sizeof(status);
    if (!::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                               WINHTTP_NO_HEADER_INDEX)) {
      return fail(::GetLastError());
    }
    response.status = static_cast<std::uint16_t>(status);
    response.location = header_text(handle, WINHTTP_QUERY_LOCATION);
    response.retry_after = header_text(handle, WINHTTP_QUERY_RETRY_AFTER);

    // An announced length over the limit is refused before any of the body is read.
    const std::string announced = header_text(handle, WINHTTP_QUERY_CONTENT_LENGTH);
    std::uint64_t length = 0;
    if (std::from_chars(announced.data(), announced.data() + announced.size(), length).ec ==
            std::errc() &&
        !sink.expect(length)) {
      return std::unexpected(*sink.failure());
    }

    std::string piece;
    for (;;) {
      if (!limit_to_remaining(handle, deadline)) return fail(::GetLastError());
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(handle, &available)) return fail(::GetLastError());
      if (available == 0) break;
      piece.resize(available);
      DWORD read = 0;
      if (!::WinHttpReadData(handle, piece.data(), available, &read)) return fail(::GetLastError());
      if (read == 0) break;
      if (!sink.append(std::string_view(piece).substr(0, read))) {
        return std::unexpected(*sink.failure());
      }
    }
    if (!sink.finish()) return std::unexpected(*sink.failure());
    return response;
  }

  HttpClientOptions m_options;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options) {
  return std::make_unique<WinHttpClient>(std::move(options));
}
