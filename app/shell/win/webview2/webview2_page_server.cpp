/*
 * Answers a WebView2 resource request from the embedded files: the address becomes a file name,
 * the name finds a gzip-compressed entry, and the inflated bytes go back as the response body. A
 * missing file or damaged data still gets a response, 404 or 500, so the returned HRESULT fails
 * only when the environment is null or a system or WebView2 call fails. Nothing is cached, so each
 * request for a file inflates it again.
 */
#include <windows.h>
// after windows.h
#include <WebView2.h>
#include <shlwapi.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/windows_text_win.h"
#include "embedded/page_assets.h"
#include "shell/page_address.h"
#include "shell/win/webview2/webview2_calls.h"
#include "shell/win/webview2/webview2_com.h"
#include "shell/win/webview2/webview2_page_server.h"

namespace webview2 {
namespace {

const EmbeddedFile* page_file(std::string_view name) {
  const auto files = page_assets();
  const auto found = std::ranges::find(files, name, &EmbeddedFile::name);
  return found == files.end() ? nullptr : &*found;
}

// The embedded files are gzip-compressed; WebView2 takes whole answers, so they are inflated
// here. None when the data is damaged.
std::optional<std::string> inflate_gzip(std::string_view packed) {
  std::string out;
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  char buffer[16384];
  int status = Z_OK;
  // Each pass yields at most one buffer: 40000 inflated bytes arrive as 16384, 16384 and 7232.
  // Truncated input cannot loop forever, because inflate returns Z_BUF_ERROR once it can make no
  // progress.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  // Only Z_STREAM_END means that the gzip trailer's checksum and length matched; otherwise the
  // partial output is dropped.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}


HRESULT answer(ICoreWebView2Environment* environment,
               ICoreWebView2WebResourceRequestedEventArgs* args, int status, const wchar_t* reason,
               std::string_view body, std::string_view headers) {
  // The response keeps its own reference to the stream; ours goes when this returns.
  const ComPtr<IStream> stream = adopt(::SHCreateMemStream(
      reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  if (!stream) return logged(E_OUTOFMEMORY, "SHCreateMemStream");
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT result = environment->CreateWebResourceResponse(stream.Get(), status, reason,
                                                          wide_text(headers).c_str(), &response);
  if (FAILED(result) || !response) {
    // A success code without a response becomes E_POINTER, so the caller never sees success with
    // nothing to send.
    return logged(FAILED(result) ? result : E_POINTER, "CreateWebResourceResponse");
  }
  result = args->put_Response(response.Get());
  return FAILED(result) ? logged(result, "put_Response") : S_OK;
}

}  // namespace

HRESULT serve_page_request(ICoreWebView2Environment* environment,
                           ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!environment) return E_UNEXPECTED;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  HRESULT result = args->get_Request(&request);
  if (FAILED(result) || !request) return logged(FAILED(result) ? result : E_POINTER, "get_Request");
  LPWSTR uri = nullptr;
  result = request->get_Uri(&uri);
  // Taken before the result is checked, so the string is freed on both paths; a null one gives an
  // empty address.
  const std::string address = take_text(uri);
  if (FAILED(result)) return logged(result, "reading a request's address");
  const std::optional<std::string> name = page_file_name(address);
  if (!name) return S_OK;  // not the page's origin: the filter should not have sent it
  const EmbeddedFile* file = page_file(*name);
  if (!file) return answer(environment, args, 404, L"Not Found", "", "");
  const std::optional<std::string> body = inflate_gzip(file->bytes);
  if (!body) {
    log_error("the embedded page file {} is damaged", *name);
    return answer(environment, args, 500, L"Internal Server Error", "", "");
  }
  return answer(environment, args, 200, L"OK", *body, page_answer_headers(*name));
}

}  // namespace webview2
