// The window host on WebView2. Compiled only when the WebView2 SDK is given to the build
// (TD_WEBVIEW2_SDK): only its header is used; the loader (WebView2Loader.dll, shipped beside the
// program by the installer, or found on the system) is loaded at run time. Without the runtime
// (the Evergreen WebView2 Runtime) the user is told in a dialog where to get it.
//
// The page is served from the program's embedded files at https://app.localhost/ (a host name
// that never reaches the network: every request to it is answered here), with the page's
// Content-Security-Policy on every answer. The bridge script is injected before the page's own
// scripts; calls arrive as web messages and are answered by message.

#include <windows.h>
// after windows.h
#include <WebView2.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "base/windows_text_win.h"
#include "embedded/page_assets.h"
#include "embedded/shell_resources.h"
#include "shell/main_window_win.h"
#include "shell/shipped_settings.h"

namespace {

using Microsoft::WRL::ComPtr;

// A WebView2 event or completion handler made from a function. (mingw has no WRL Callback.) Every
// WebView2 handler interface has one method, Invoke, with two arguments.
template <typename Interface, typename First, typename Second>
class Handler final : public Interface {
 public:
  using Function = std::function<HRESULT(First, Second)>;
  explicit Handler(Function function) : m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    // WebView2 calls handlers through the interface it was given; only IUnknown is asked for.
    if (IsEqualIID(id, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
    return m_function(first, second);
  }

 private:
  std::atomic<ULONG> m_references{1};
  Function m_function;
};

// The handler, owned by the returned pointer (the callee takes its own reference).
template <typename Interface, typename First, typename Second, typename Function>
ComPtr<Interface> make_handler(Function function) {
  ComPtr<Interface> handler;
  handler.Attach(new Handler<Interface, First, Second>(std::move(function)));
  return handler;
}

constexpr int kWidth = 460;
constexpr int kHeight = 640;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 520;
constexpr const wchar_t* kClassName = L"TolmarinDezezavivMain";
constexpr const wchar_t* kPageOrigin = L"https://app.localhost/";
constexpr const wchar_t* kPageUrl = L"https://app.localhost/index.html";
constexpr const wchar_t* kContentSecurityPolicy =
    L"default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
constexpr const wchar_t* kRuntimeDownload =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

std::string_view shell_resource(std::string_view name) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

// The embedded files are gzip-compressed; WebView2 takes whole answers, so they are inflated
// here.
std::string inflate_gzip(std::string_view packed) {
  std::string out;
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : std::string();
}

const wchar_t* content_type(std::string_view name) {
  if (name.ends_with(".html")) return L"text/html; charset=utf-8";
  if (name.ends_with(".js")) return L"text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return L"text/css; charset=utf-8";
  if (name.ends_with(".png")) return L"image/png";
  return L"application/octet-stream";
}

// The web view's own data (cache, local storage) in %LOCALAPPDATA%\<identifier>\WebView2.
std::wstring user_data_folder() {
  wchar_t* folder = nullptr;
  std::wstring result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)) &&
      folder) {
    result = (std::filesystem::path(folder) / std::string(shipped::kAppIdentifier) / "WebView2")
                 .wstring();
  }
  ::CoTaskMemFree(folder);
  return result;
}

// The loader: beside the program first (the installer puts it there), then the system's search.
HMODULE load_webview2_loader() {
  wchar_t program[MAX_PATH] = {};
  if (::GetModuleFileNameW(nullptr, program, MAX_PATH)) {
    const auto beside = std::filesystem::path(program).parent_path() / L"WebView2Loader.dll";
    if (HMODULE loader = ::LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      return loader;
    }
  }
  return ::LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                          LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

// A function of the loader by name, or null.
template <typename Function>
Function loader_function(HMODULE loader, const char* name) {
  if (!loader) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loader, name)));
}

void tell_runtime_missing() {
  const std::wstring text =
      L"Tolmarin Dezezaviv needs the Microsoft Edge WebView2 Runtime, which is not installed on "
      L"this PC.\n\nGet the Evergreen WebView2 Runtime from\n" +
      std::wstring(kRuntimeDownload) + L"\nand start Tolmarin Dezezaviv again.";
  ::MessageBoxW(nullptr, text.c_str(), wide_text(shipped::kProductName).c_str(),
                MB_OK | MB_ICONERROR);
}

class WebView2Window final : public Win32MainWindow {
 public:
  ~WebView2Window() override {
    if (m_controller) m_controller->Close();
    if (m_window) ::DestroyWindow(m_window);
  }

  std::string create(BridgeHandler on_message) {
    m_on_message = std::move(on_message);
    m_loader = load_webview2_loader();
    const auto create_environment =
        loader_function<CreateEnvironment>(m_loader, "CreateCoreWebView2EnvironmentWithOptions");
    const auto get_version =
        loader_function<GetVersion>(m_loader, "GetAvailableCoreWebView2BrowserVersionString");
    if (!create_environment || !get_version) {
      tell_runtime_missing();
      return "the WebView2 loader could not be loaded";
    }
    LPWSTR version = nullptr;
    if (FAILED(get_version(nullptr, &version)) || !version) {
      tell_runtime_missing();
      return "the WebView2 runtime is not installed";
    }
    ::CoTaskMemFree(version);

    if (std::string made = create_native_window(); !made.empty()) return made;

    // The environment and the controller are made asynchronously on this thread; the window
    // stays hidden meanwhile, so nothing waits for them.
    const HRESULT started = create_environment(
        nullptr, user_data_folder().c_str(), nullptr,
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                     ICoreWebView2Environment*>([this](HRESULT result,
                                                       ICoreWebView2Environment* environment)
                                                    -> HRESULT {
          if (FAILED(result) || !environment) return S_OK;
          m_environment = environment;
          return environment->CreateCoreWebView2Controller(
              m_window,
              make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>([this](HRESULT result,
                                                            ICoreWebView2Controller* controller) {
                if (SUCCEEDED(result) && controller) set_up_view(controller);
                return S_OK;
              }).Get());
        }).Get());
    if (FAILED(started)) {
      tell_runtime_missing();
      return "the WebView2 environment could not be created";
    }
    return {};
  }

  void show() override {
    ::ShowWindow(m_window, SW_SHOW);
    if (::IsIconic(m_window)) ::ShowWindow(m_window, SW_RESTORE);
    ::SetForegroundWindow(m_window);
    ::SetFocus(m_window);
    if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  bool visible() const override { return ::IsWindowVisible(m_window); }

  void deliver(std::string_view event, const std::string& json_payload) override {
    if (!m_view) return;
    Json message = Json::object();
    message["kind"] = "event";
    message["event"] = std::string(event);
    message["payload"] = parse_json_or_null(json_payload);
    post(message);
  }

  void* native_window() const override { return m_window; }

 private:
  std::string create_native_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = static_cast<HICON>(::LoadImageW(
        window_class.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    window_class.hIconSm = static_cast<HICON>(
        ::LoadImageW(window_class.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    window_class.lpszClassName = kClassName;
    if (!window_class.hIcon) return "app icon";
    ::RegisterClassExW(&window_class);
    // Logical pixels: scaled to the monitor's DPI where the window is placed.
    const UINT dpi = ::GetDpiForSystem();
    m_window = ::CreateWindowExW(0, kClassName, wide_text(shipped::kProductName).c_str(),
                                 WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 ::MulDiv(kWidth, dpi, 96), ::MulDiv(kHeight, dpi, 96), nullptr,
                                 nullptr, window_class.hInstance, this);
    return m_window ? std::string() : "the window could not be created";
  }

  void set_up_view(ICoreWebView2Controller* controller) {
    m_controller = controller;
    m_controller->get_CoreWebView2(&m_view);
    RECT bounds{};
    ::GetClientRect(m_window, &bounds);
    m_controller->put_Bounds(bounds);

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(m_view->get_Settings(&settings))) {
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
    }

    // The view only ever shows our own page: any navigation elsewhere, and any new window, is
    // refused.
    m_view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                     ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const bool ours = uri && std::wstring_view(uri).starts_with(kPageOrigin);
              ::CoTaskMemFree(uri);
              if (!ours) args->put_Cancel(TRUE);
              return S_OK;
            })
            .Get(),
        nullptr);
    m_view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              args->put_Handled(TRUE);
              return S_OK;
            })
            .Get(),
        nullptr);

    // Every request to the page's origin is answered from the embedded files.
    m_view->AddWebResourceRequestedFilter(L"https://app.localhost/*",
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    m_view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                     ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return serve(args);
            })
            .Get(),
        nullptr);

    m_view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                     ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              receive(args);
              return S_OK;
            })
            .Get(),
        nullptr);

    const std::wstring bridge = wide_text(shell_resource("bridge.js"));
    m_view->AddScriptToExecuteOnDocumentCreated(bridge.c_str(), nullptr);
    m_view->Navigate(kPageUrl);
  }

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(&request);
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    std::wstring path = uri ? uri : L"";
    ::CoTaskMemFree(uri);
    if (!path.starts_with(kPageOrigin)) return S_OK;
    path = path.substr(std::wstring_view(kPageOrigin).size());
    if (const auto end = path.find_first_of(L"?#"); end != std::wstring::npos) path.resize(end);
    if (path.empty()) path = L"index.html";
    const std::string name = utf8_text(path);

    for (const EmbeddedFile& file : page_assets()) {
      if (file.name != name) continue;
      const std::string body = inflate_gzip(file.bytes);
      ComPtr<IStream> stream;
      stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                        static_cast<UINT>(body.size())));
      const std::wstring headers = std::wstring(L"Content-Type: ") + content_type(name) +
                                   L"\r\nContent-Security-Policy: " + kContentSecurityPolicy;
      ComPtr<ICoreWebView2WebResourceResponse> response;
      m_environment->CreateWebResourceResponse(stream.Get(), 200, L"OK", headers.c_str(),
                                               &response);
      args->put_Response(response.Get());
      return S_OK;
    }
    ComPtr<ICoreWebView2WebResourceResponse> missing;
    m_environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &missing);
    args->put_Response(missing.Get());
    return S_OK;
  }

  void receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Calls are only taken from our own page, never from anything else the view shows.
    LPWSTR source = nullptr;
    args->get_Source(&source);
    const bool ours = source && std::wstring_view(source).starts_with(kPageOrigin);
    ::CoTaskMemFree(source);
    LPWSTR json = nullptr;
    args->get_WebMessageAsJson(&json);
    Json message = parse_json_or_null(json ? utf8_text(json) : "");
    ::CoTaskMemFree(json);

    const Json id = message.is_object() && message.contains("id") ? message["id"] : Json(nullptr);
    if (!id.is_number_integer()) return;  // nothing to answer to
    auto reply = std::make_unique<BridgeReply>(
        [this, id](std::expected<std::string, std::string> answer) {
          Json reply_message = Json::object();
          reply_message["id"] = id;
          if (answer) {
            reply_message["value"] = *answer;
          } else {
            reply_message["error"] = answer.error();
          }
          post(reply_message);
        });
    if (!ours) {
      reply->reject("not allowed");
      return;
    }
    message.erase("id");
    m_on_message(message, std::move(reply));
  }

  void post(const Json& message) {
    if (!m_view) return;
    m_view->PostWebMessageAsJson(wide_text(to_compact_json(message)).c_str());
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_CLOSE:
        // A close request hides the window; the program goes on in the tray.
        ::ShowWindow(window, SW_HIDE);
        return 0;
      case WM_GETMINMAXINFO: {
        const UINT dpi = ::GetDpiForWindow(window);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize.x = ::MulDiv(kMinimumWidth, dpi, 96);
        limits->ptMinTrackSize.y = ::MulDiv(kMinimumHeight, dpi, 96);
        return 0;
      }
      case WM_SIZE:
        if (self && self->m_controller) {
          RECT bounds{};
          ::GetClientRect(window, &bounds);
          self->m_controller->put_Bounds(bounds);
        }
        return 0;
      case WM_MOVE:
        if (self && self->m_controller) self->m_controller->NotifyParentWindowPositionChanged();
        return 0;
      default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
  }

  HMODULE m_loader = nullptr;
  HWND m_window = nullptr;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_view;
  BridgeHandler m_on_message;
};

}  // namespace

std::expected<std::unique_ptr<Win32MainWindow>, std::string> create_main_window(
    BridgeHandler on_message) {
  auto window = std::make_unique<WebView2Window>();
  if (std::string error = window->create(std::move(on_message)); !error.empty()) {
    return std::unexpected(error);
  }
  return window;
}
