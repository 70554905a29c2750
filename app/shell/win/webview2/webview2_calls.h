#pragma once

// How the WebView2 window host reads the results of WebView2's calls: failures are logged with
// their code, and the strings WebView2 hands over are taken as UTF-8. Include after <windows.h>.

#include <string>
#include <string_view>

namespace webview2 {

// "error 0x80070005": how an HRESULT is shown to the player and logged.
std::string code_text(HRESULT result);

// Logs a failed WebView2 call and passes its result on.
HRESULT logged(HRESULT result, std::string_view what);
HRESULT logged_if_failed(HRESULT result, std::string_view what);

// A CoTaskMem string a WebView2 call wrote, as UTF-8; freed here.
std::string take_text(LPWSTR text);

}  // namespace webview2
