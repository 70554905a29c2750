#pragma once

// Finding the WebView2 runtime at start-up: the loader (WebView2Loader.dll, shipped beside the
// program and loaded at run time, so a missing one is told to the player as such) and an
// installed runtime (the Evergreen WebView2 Runtime). Include after <windows.h> and <WebView2.h>.

#include <expected>
#include <string>

namespace webview2 {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The loader's function that starts the runtime, once a runtime is known to be installed; the
// player's words for what is missing otherwise.
std::expected<CreateEnvironment, std::string> find_runtime();

// Where the view keeps its own data (cache, local storage); empty when no folder is known.
std::wstring user_data_folder();

}  // namespace webview2
