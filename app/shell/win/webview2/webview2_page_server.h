#pragma once

// The page's files for WebView2: every request to the page's origin is answered from the files
// compiled into the program, with the page's headers (page_address.h). Include after
// <windows.h> and <WebView2.h>.

namespace webview2 {

// Answers one request the view made to the page's origin; the environment makes the response.
HRESULT serve_page_request(ICoreWebView2Environment* environment,
                           ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace webview2
