/*
 * Loads the WebView2 loader, takes two functions out of it and asks one of them whether a runtime
 * is installed. When all of that succeeds the caller gets the other function, the one that creates
 * the environment; otherwise it gets a sentence worded for the player. The data folder is worked
 * out separately and shares no state with the search; its result fits the user_data_folder
 * argument of the function handed back.
 */
#include <windows.h>
// after windows.h
#include <WebView2.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "base/log.h"
#include "base/path_text.h"
#include "base/windows_text_win.h"
#include "shell/win/webview2/webview2_calls.h"
#include "shell/win/webview2/webview2_runtime.h"
#include "state/shipped_settings.h"

namespace webview2 {
namespace {

constexpr const char* kRuntimeDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";
// The HRESULT form is needed because get_version answers with HRESULTs; the bare Win32 code, 2,
// would never match one.
const HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

std::string product() { return std::string(shipped::kProductName); }

std::string loader_missing_text() {
  return "WebView2Loader.dll, which the window needs, is missing beside the program or cannot be "
         "loaded; install " + product() + " again";
}

std::string runtime_missing_text() {
  return "the Microsoft Edge WebView2 Runtime, which shows the window, is not installed on this "
         "PC; get the Evergreen WebView2 Runtime from " + std::string(kRuntimeDownload) +
         " and start " + product() + " again";
}

// The loader: beside the program first (the installer puts it there), then the system's search.
HMODULE load_webview2_loader() {
  wchar_t program[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A path too long for the buffer is cut and reported as MAX_PATH, so only a shorter length means
  // a whole path. Zero means the call failed. Either way the search below is used instead.
  if (length > 0 && length < MAX_PATH) {
    const auto beside = std::filesystem::path(program).parent_path() / L"WebView2Loader.dll";
    // The altered search path makes Windows look for the DLL's own dependencies beside the DLL. It
    // needs an absolute path, which the module's file name gives.
    if (HMODULE loader = ::LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      return loader;
    }
    log_error("{} could not be loaded: {}", utf8_text(beside.wstring()),
              windows_error_text(::GetLastError()));
  }
  return ::LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                          LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

// A function of the loader by name, or null.
template <typename Function>
Function loader_function(HMODULE loader, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loader, name)));
}


}  // namespace

std::expected<CreateEnvironment, std::string> find_runtime() {
  HMODULE loader = load_webview2_loader();
  if (!loader) return std::unexpected(loader_missing_text());
  const auto create_environment =
      loader_function<CreateEnvironment>(loader, "CreateCoreWebView2EnvironmentWithOptions");
  const auto get_version =
      loader_function<GetVersion>(loader, "GetAvailableCoreWebView2BrowserVersionString");
  // Both functions are required: a DLL that loads but lacks one is reported to the player like a
  // missing DLL, and only the log tells the two apart.
  if (!create_environment || !get_version) {
    log_error("WebView2Loader.dll lacks the functions the window needs");
    return std::unexpected(loader_missing_text());
  }

  LPWSTR version = nullptr;
  const HRESULT found = get_version(nullptr, &version);
  const std::string version_text = take_text(version);
  // Success with an empty version also counts as not installed. Any other failure, say
  // E_ACCESSDENIED, is reported below as a failed lookup, so the player is not sent to install
  // something that may be there already.
  if (found == kFileNotFound || (SUCCEEDED(found) && version_text.empty())) {
    log_error("no WebView2 runtime: {}", code_text(found));
    return std::unexpected(runtime_missing_text());
  }
  if (FAILED(found)) {
    return std::unexpected("the Microsoft Edge WebView2 Runtime could not be looked up (" +
                           code_text(found) + ")");
  }
  log_info("WebView2 runtime {}", version_text);
  // The loader module is not freed in this function, since the pointer handed back points into it.
  return create_environment;
}

// The web view's own data (cache, local storage) in %LOCALAPPDATA%\<identifier>\WebView2. When the
// system does not say where that is, the user's temporary folder: WebView2's own fallback is
// beside the program, which a per-machine install cannot write.
std::wstring user_data_folder() {
  // Released after both branches, whether or not the lookup succeeded; CoTaskMemFree accepts null,
  // and base holds its own copy of the text.
  wchar_t* folder = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)) &&
      folder) {
    base = folder;
  } else {
    wchar_t temporary[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
    // On success the length leaves out the terminator, so at most MAX_PATH fits the buffer. A
    // larger value is the size that would have been needed, and the buffer is then not used.
    if (length > 0 && length <= MAX_PATH) base = temporary;
    log_warning("the local application data folder is unknown; WebView2 keeps its data in {}",
                base.empty() ? std::string("a folder of its own choosing") : path_text(base));
  }
  ::CoTaskMemFree(folder);
  // Without this return the names below would form a relative path, which depends on the current
  // directory.
  if (base.empty()) return {};
  return (base / std::string(shipped::kAppIdentifier) / "WebView2").wstring();
}

}  // namespace webview2
