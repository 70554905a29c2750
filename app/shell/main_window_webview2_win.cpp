// The window host on WebView2. Compiled only when the WebView2 SDK is given to the build
// (TD_WEBVIEW2_SDK): only its header is used; the loader (WebView2Loader.dll, shipped beside the
// program by the installer) is loaded at run time, so a missing loader is told to the user as
// such, and so is a missing runtime (the Evergreen WebView2 Runtime).
//
// The page is served from the program's embedded files at https://app.localhost/ (page_address.h),
// with the page's Content-Security-Policy on every answer. The bridge script is injected before
// the page's own scripts; calls arrive as web messages and are answered by message
// (bridge_message.h). Everything here runs on the UI thread: WebView2 calls its handlers there.

#include <windows.h>
// after windows.h
#include <WebView2.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/windows_text_win.h"
#include "embedded/page_assets.h"
#include "embedded/shell_resources.h"
#include "shell/bridge_message.h"
#include "shell/main_window_win.h"
#include "shell/page_address.h"
#include "state/shipped_settings.h"

namespace {

using Microsoft::WRL::ComPtr;

// The two argument types of a WebView2 handler interface's one method, Invoke.
template <typename Method>
struct InvokeArguments;
template <typename Interface, typename A, typename B>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(A, B)> {
  using First = A;
  using Second = B;
};

// A WebView2 event or completion handler made from a function (mingw has no WRL Callback). It
// answers QueryInterface for its own interface, whose IID it is given (mingw's __uuidof does not
// know the SDK's interfaces), as well as for IUnknown.
template <typename Interface>
class Handler final : public Interface {
 public:
  using First = typename InvokeArguments<decltype(&Interface::Invoke)>::First;
  using Second = typename InvokeArguments<decltype(&Interface::Invoke)>::Second;
  using Function = std::function<HRESULT(First, Second)>;

  Handler(REFIID id, Function function) : m_id(id), m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, m_id)) {
      *out = static_cast<Interface*>(this);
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
  const IID m_id;
  Function m_function;
};

// The handler, owned by the returned pointer (the callee takes its own reference).
template <typename Interface, typename Function>
ComPtr<Interface> make_handler(REFIID id, Function function) {
  ComPtr<Interface> handler;
  handler.Attach(new Handler<Interface>(id, std::move(function)));
  return handler;
}

// Another interface of a WebView2 object, or null when its runtime is too old to have it.
template <typename Interface>
ComPtr<Interface> query(IUnknown* object, REFIID id) {
  ComPtr<Interface> result;
  if (FAILED(object->QueryInterface(id, reinterpret_cast<void**>(result.GetAddressOf())))) {
    result.Reset();
  }
  return result;
}

constexpr int kWidth = 460;
constexpr int kHeight = 640;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 520;
constexpr const wchar_t* kClassName = L"TolmarinDezezavivMain";
// The page's own background, shown by the window and the view until the page paints.
constexpr COLORREF kBackground = RGB(0x1d, 0x14, 0x10);
constexpr COREWEBVIEW2_COLOR kViewBackground{255, 0x1d, 0x14, 0x10};
constexpr COLORREF kFailureTextColour = RGB(0xf0, 0xe6, 0xd8);
constexpr const char* kRuntimeDownload = "https://developer.microsoft.com/microsoft-edge/webview2/";
// A browser process that keeps dying is given up on after this many new starts within a minute.
constexpr int kMaximumRestarts = 3;
constexpr ULONGLONG kRestartWindowMs = 60'000;
// Work a WebView2 handler must not do itself (a modal box, closing the view that is calling).
constexpr UINT kShowFailure = WM_APP + 1;
constexpr UINT kRecreateView = WM_APP + 2;
// The view (and WebView2's processes) goes once the window has stayed hidden this long: reopening
// soon after closing stays instant, and the tray program does not keep a browser running.
constexpr UINT_PTR kReleaseTimer = 1;
constexpr UINT kReleaseDelayMs = 60'000;

const HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

std::string code_text(HRESULT result) {
  return fmt::format("error {:#010x}", static_cast<std::uint32_t>(result));
}

// Logs a failed WebView2 call and passes its result on.
HRESULT logged(HRESULT result, std::string_view what) {
  log_error("WebView2: {} failed ({})", what, code_text(result));
  return result;
}

HRESULT logged_if_failed(HRESULT result, std::string_view what) {
  return FAILED(result) ? logged(result, what) : result;
}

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

// A CoTaskMem string a WebView2 call wrote, as UTF-8; freed here.
std::string take_text(LPWSTR text) {
  std::string result = text ? utf8_text(text) : std::string();
  ::CoTaskMemFree(text);
  return result;
}

std::string_view shell_resource(std::string_view name) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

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
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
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
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// The web view's own data (cache, local storage) in %LOCALAPPDATA%\<identifier>\WebView2; empty
// (WebView2 then uses a folder beside the program) when the system does not say where that is.
std::wstring user_data_folder() {
  wchar_t* folder = nullptr;
  std::wstring result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)) &&
      folder) {
    result = (std::filesystem::path(folder) / std::string(shipped::kAppIdentifier) / "WebView2")
                 .wstring();
  } else {
    log_warning("the local application data folder is unknown; WebView2 keeps its data beside the program");
  }
  ::CoTaskMemFree(folder);
  return result;
}

// The loader: beside the program first (the installer puts it there), then the system's search.
HMODULE load_webview2_loader() {
  wchar_t program[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const auto beside = std::filesystem::path(program).parent_path() / L"WebView2Loader.dll";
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

class WebView2Window final : public Win32MainWindow {
 public:
  ~WebView2Window() override {
    close_view();
    if (m_window) {
      // Messages sent while the window is destroyed must not reach this half-destroyed object.
      ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      ::DestroyWindow(m_window);
    }
  }

  // The checks that can fail at once are made before any window exists; the view itself is made
  // asynchronously on this thread while the window stays hidden, and its failures are told then.
  std::string create(BridgeHandler on_message) {
    m_on_message = std::move(on_message);
    HMODULE loader = load_webview2_loader();
    if (!loader) return loader_missing_text();
    m_create_environment =
        loader_function<CreateEnvironment>(loader, "CreateCoreWebView2EnvironmentWithOptions");
    const auto get_version =
        loader_function<GetVersion>(loader, "GetAvailableCoreWebView2BrowserVersionString");
    if (!m_create_environment || !get_version) {
      log_error("WebView2Loader.dll lacks the functions the window needs");
      return loader_missing_text();
    }

    LPWSTR version = nullptr;
    const HRESULT found = get_version(nullptr, &version);
    const std::string version_text = take_text(version);
    if (found == kFileNotFound || (SUCCEEDED(found) && version_text.empty())) {
      log_error("no WebView2 runtime: {}", code_text(found));
      return runtime_missing_text();
    }
    if (FAILED(found)) {
      return "the Microsoft Edge WebView2 Runtime could not be looked up (" + code_text(found) + ")";
    }
    log_info("WebView2 runtime {}", version_text);

    if (std::string made = create_native_window(); !made.empty()) return made;
    m_user_data = user_data_folder();
    // The view itself is made when the window is first shown (show()).
    return {};
  }

  void show() override {
    ::KillTimer(m_window, kReleaseTimer);
    if (!m_view_started && m_failure.empty()) {
      if (const HRESULT started = start_environment(); FAILED(started)) {
        fail("the WebView2 runtime could not be started", started);
      }
    }
    ::ShowWindow(m_window, SW_SHOW);
    if (::IsIconic(m_window)) ::ShowWindow(m_window, SW_RESTORE);
    ::SetForegroundWindow(m_window);
    focus_page();
  }

  bool visible() const override { return ::IsWindowVisible(m_window); }

  // Without a page nothing needs the event: a page asks for the status when it loads. A page
  // still being made or loaded gets it once it has loaded (a link shows the window and pairs at
  // the same moment).
  void deliver(std::string_view event, const std::string& json_payload) override {
    if (!m_view_started) return;
    Json message = bridge_event(event, parse_json_or_null(json_payload));
    if (!m_page_loaded) {
      m_waiting_events.push_back(std::move(message));
      return;
    }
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
    window_class.hbrBackground = ::CreateSolidBrush(kBackground);
    window_class.hIcon = static_cast<HICON>(::LoadImageW(
        window_class.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    window_class.hIconSm = static_cast<HICON>(
        ::LoadImageW(window_class.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    window_class.lpszClassName = kClassName;
    if (!window_class.hIcon) return "the program's icon could not be loaded";
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return "the window could not be registered: " + windows_error_text(::GetLastError());
    }
    // Logical pixels: scaled to the system's DPI; WM_DPICHANGED rescales on another monitor.
    const UINT dpi = ::GetDpiForSystem();
    m_window = ::CreateWindowExW(0, kClassName, wide_text(shipped::kProductName).c_str(),
                                 WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 ::MulDiv(kWidth, dpi, 96), ::MulDiv(kHeight, dpi, 96), nullptr,
                                 nullptr, window_class.hInstance, this);
    if (!m_window) return "the window could not be created: " + windows_error_text(::GetLastError());
    return {};
  }

  // Made asynchronously; m_view_started keeps a second show() from starting a second one meanwhile.
  HRESULT start_environment() {
    m_view_started = true;
    return m_create_environment(
        nullptr, m_user_data.empty() ? nullptr : m_user_data.c_str(), nullptr,
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) {
              environment_created(result, environment);
              return S_OK;
            })
            .Get());
  }

  void environment_created(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
      fail("the WebView2 runtime did not start", FAILED(result) ? result : E_POINTER);
      return;
    }
    m_environment = environment;
    const HRESULT asked = environment->CreateCoreWebView2Controller(
        m_window, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                      [this](HRESULT result, ICoreWebView2Controller* controller) {
                        controller_created(result, controller);
                        return S_OK;
                      })
                      .Get());
    if (FAILED(asked)) fail("the web view could not be created", asked);
  }

  void controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
      fail("the web view could not be created", FAILED(result) ? result : E_POINTER);
      return;
    }
    m_controller = controller;
    if (const HRESULT set_up = set_up_view(); FAILED(set_up)) {
      fail("the web view could not be set up", set_up);
    }
  }

  HRESULT set_up_view() {
    HRESULT result = m_controller->get_CoreWebView2(&m_view);
    if (FAILED(result) || !m_view) return logged(FAILED(result) ? result : E_POINTER, "get_CoreWebView2");
    if (auto controller2 = query<ICoreWebView2Controller2>(m_controller.Get(),
                                                           IID_ICoreWebView2Controller2)) {
      if (FAILED(result = controller2->put_DefaultBackgroundColor(kViewBackground))) {
        logged(result, "put_DefaultBackgroundColor");  // only the colour before the page paints
      }
    }
    place_view();
    show_view_if_window_shown();
    // Shown before the view was ready: typing goes to the page from now on.
    if (::GetForegroundWindow() == m_window) focus_page();
    if (FAILED(result = apply_settings())) return result;
    if (FAILED(result = add_handlers())) return result;

    // The page is opened once the bridge is in place, so its first load has the bridge too.
    const std::wstring bridge = wide_text(shell_resource("bridge.js"));
    if (bridge.empty()) return logged(E_UNEXPECTED, "finding the embedded bridge script");
    result = m_view->AddScriptToExecuteOnDocumentCreated(
        bridge.c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this, view = m_view](HRESULT added, LPCWSTR) {
              if (view.Get() != m_view.Get()) return S_OK;  // the view was replaced meanwhile
              if (FAILED(added)) {
                fail("the page's bridge could not be installed", added);
              } else if (const HRESULT opened = m_view->Navigate(wide_text(kPageAddress).c_str());
                         FAILED(opened)) {
                fail("the page could not be opened", opened);
              }
              return S_OK;
            })
            .Get());
    if (FAILED(result)) return logged(result, "AddScriptToExecuteOnDocumentCreated");
    return S_OK;
  }

  HRESULT apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT result = m_view->get_Settings(&settings);
    if (FAILED(result) || !settings) return logged(FAILED(result) ? result : E_POINTER, "get_Settings");
    struct Setting {
      HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
      BOOL value;
      const char* name;
    };
    const Setting wanted[] = {
        {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, FALSE, "context menus"},
        {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE, "developer tools"},
        {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE, "status bar"},
        {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE, "host objects"},
        {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE, "zoom control"},
        {&ICoreWebView2Settings::put_IsWebMessageEnabled, TRUE, "web messages"},
    };
    for (const Setting& setting : wanted) {
      if (FAILED(result = (settings.Get()->*setting.put)(setting.value))) {
        return logged(result, std::string("setting ") + setting.name);
      }
    }
    // No F5/Ctrl+R reloads, find or print: the page is an application, not a document.
    if (auto settings3 = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3)) {
      if (FAILED(result = settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE))) {
        return logged(result, "turning the browser's accelerator keys off");
      }
    } else {
      log_warning("WebView2: this runtime cannot turn the browser's accelerator keys off");
    }
    return S_OK;
  }

  HRESULT add_handlers() {
    // The view only ever shows our own page: any navigation elsewhere, and any new window, is
    // refused. A new load of our page makes answers still owed to the old one pointless.
    HRESULT result = m_view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              const HRESULT read = args->get_Uri(&uri);
              const bool ours = SUCCEEDED(read) && is_page_address(take_text(uri));
              if (ours) {
                ++m_load;
                m_page_loaded = false;
                return S_OK;
              }
              const HRESULT cancelled = args->put_Cancel(TRUE);
              return FAILED(cancelled) ? logged(cancelled, "refusing a navigation") : S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_NavigationStarting");

    result = m_view->add_NavigationCompleted(
        make_handler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              BOOL succeeded = FALSE;
              const HRESULT read = args->get_IsSuccess(&succeeded);
              if (FAILED(read)) return logged(read, "reading whether the page loaded");
              if (succeeded) page_loaded();
              return S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_NavigationCompleted");

    result = m_view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              const HRESULT handled = args->put_Handled(TRUE);
              return FAILED(handled) ? logged(handled, "refusing a new window") : S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_NewWindowRequested");

    // Every request to the page's origin is answered from the embedded files.
    result = m_view->AddWebResourceRequestedFilter(
        (wide_text(kPageOrigin) + L"*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result)) return logged(result, "AddWebResourceRequestedFilter");
    result = m_view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return serve(args);
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_WebResourceRequested");

    result = m_view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              receive(args);
              return S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_WebMessageReceived");

    result = m_view->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              const HRESULT read = args->get_ProcessFailedKind(&kind);
              if (FAILED(read)) return logged(read, "reading which process failed");
              process_failed(kind);
              return S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_ProcessFailed");
    return S_OK;
  }

  // The browser process takes the whole view with it: the view is made anew (from the message
  // loop, not inside this event). A page's renderer only needs the page loaded again.
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        log_warning("WebView2: the browser process ended; making the view again");
        ::PostMessageW(m_window, kRecreateView, 0, 0);
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        log_warning("WebView2: the page's process ended or hung (kind {}); loading it again",
                    static_cast<int>(kind));
        if (FAILED(logged_if_failed(m_view->Reload(), "Reload"))) {
          ::PostMessageW(m_window, kRecreateView, 0, 0);
        }
        break;
      default:
        // Helper processes (GPU, utilities) are restarted by WebView2 itself.
        log_info("WebView2: a helper process ended (kind {})", static_cast<int>(kind));
        break;
    }
  }

  void recreate_view() {
    const ULONGLONG now = ::GetTickCount64();
    if (now - m_last_restart > kRestartWindowMs) m_restarts = 0;
    m_last_restart = now;
    if (++m_restarts > kMaximumRestarts) {
      fail("its browser process kept ending", E_FAIL);
      return;
    }
    close_view();
    m_failure.clear();
    if (const HRESULT started = start_environment(); FAILED(started)) {
      fail("the WebView2 runtime could not be started again", started);
    }
  }

  void close_view() {
    if (m_controller) logged_if_failed(m_controller->Close(), "closing the view");
    m_view.Reset();
    m_controller.Reset();
    m_environment.Reset();
    m_view_started = false;
    m_page_loaded = false;
    m_waiting_events.clear();
    ++m_load;
  }

  // A failure after start-up: the window cannot show its page. The window says why in place of
  // the page, and a message box says it once (from the message loop: a modal box inside a
  // WebView2 handler would hold up WebView2's other events).
  void fail(std::string_view what, HRESULT result) {
    const std::string text = "The window cannot show its page: " + std::string(what) + " (" +
                             code_text(result) + ").\n\nQuit " + product() +
                             " from its tray icon and start it again.";
    log_error("{}", text);
    close_view();
    m_failure = wide_text(text);
    ::InvalidateRect(m_window, nullptr, TRUE);
    ::PostMessageW(m_window, kShowFailure, 0, 0);
  }

  void show_failure() {
    if (m_failure.empty()) return;
    HWND owner = ::IsWindowVisible(m_window) ? m_window : nullptr;
    if (!::MessageBoxW(owner, m_failure.c_str(), wide_text(product()).c_str(), MB_OK | MB_ICONERROR)) {
      log_error("the window's failure could not be shown: {}", windows_error_text(::GetLastError()));
    }
  }

  void paint_failure(HWND window) {
    PAINTSTRUCT paint{};
    HDC context = ::BeginPaint(window, &paint);
    if (!context) return;
    RECT area{};
    ::GetClientRect(window, &area);
    const int margin = ::MulDiv(24, static_cast<int>(::GetDpiForWindow(window)), 96);
    ::InflateRect(&area, -margin, -margin);
    ::SetBkMode(context, TRANSPARENT);
    ::SetTextColor(context, kFailureTextColour);
    ::SelectObject(context, ::GetStockObject(DEFAULT_GUI_FONT));
    ::DrawTextW(context, m_failure.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX);
    ::EndPaint(window, &paint);
  }

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    HRESULT result = args->get_Request(&request);
    if (FAILED(result) || !request) return logged(FAILED(result) ? result : E_POINTER, "get_Request");
    LPWSTR uri = nullptr;
    result = request->get_Uri(&uri);
    const std::string address = take_text(uri);
    if (FAILED(result)) return logged(result, "reading a request's address");
    const std::optional<std::string> name = page_file_name(address);
    if (!name) return S_OK;  // not the page's origin: the filter should not have sent it
    const EmbeddedFile* file = page_file(*name);
    if (!file) return answer(args, 404, L"Not Found", "", "");
    const std::optional<std::string> body = inflate_gzip(file->bytes);
    if (!body) {
      log_error("the embedded page file {} is damaged", *name);
      return answer(args, 500, L"Internal Server Error", "", "");
    }
    return answer(args, 200, L"OK", *body, page_answer_headers(*name));
  }

  HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                 const wchar_t* reason, std::string_view body, std::string_view headers) {
    if (!m_environment) return E_UNEXPECTED;
    ComPtr<IStream> stream;
    stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                      static_cast<UINT>(body.size())));
    if (!stream) return logged(E_OUTOFMEMORY, "SHCreateMemStream");
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT result = m_environment->CreateWebResourceResponse(
        stream.Get(), status, reason, wide_text(headers).c_str(), &response);
    if (FAILED(result) || !response) {
      return logged(FAILED(result) ? result : E_POINTER, "CreateWebResourceResponse");
    }
    result = args->put_Response(response.Get());
    return FAILED(result) ? logged(result, "put_Response") : S_OK;
  }

  void receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Calls are only taken from our own page, never from anything else the view shows.
    LPWSTR source = nullptr;
    const HRESULT read_source = args->get_Source(&source);
    const bool ours = SUCCEEDED(read_source) && is_page_address(take_text(source));
    LPWSTR json = nullptr;
    const HRESULT read_json = args->get_WebMessageAsJson(&json);
    const std::string text = take_text(json);
    if (FAILED(read_json)) {
      logged(read_json, "get_WebMessageAsJson");
      return;
    }
    auto call = read_bridge_call(parse_json_or_null(text));
    if (!call) {
      log_warning("a bridge message was dropped: {}", call.error());
      return;
    }
    // An answer is only worth posting to the load of the page that asked.
    auto reply = std::make_unique<BridgeReply>(
        [this, load = m_load, id = call->id](std::expected<std::string, std::string> answer) {
          if (load != m_load) return;
          post(bridge_answer(id, answer));
        });
    if (!ours) {
      reply->reject("not allowed");
      return;
    }
    m_on_message(call->request, std::move(reply));
  }

  void page_loaded() {
    m_page_loaded = true;
    auto waiting = std::move(m_waiting_events);
    m_waiting_events.clear();
    for (const Json& message : waiting) post(message);
  }

  void post(const Json& message) {
    if (!m_view) return;
    logged_if_failed(m_view->PostWebMessageAsJson(wide_text(to_compact_json(message)).c_str()),
                     "PostWebMessageAsJson");
  }

  void place_view() {
    if (!m_controller) return;
    RECT bounds{};
    ::GetClientRect(m_window, &bounds);
    logged_if_failed(m_controller->put_Bounds(bounds), "put_Bounds");
  }

  // A hidden or minimised view is told so: WebView2 then stops painting and slows its timers.
  void set_view_visible(bool shown) {
    if (m_controller) logged_if_failed(m_controller->put_IsVisible(shown), "put_IsVisible");
  }

  void show_view_if_window_shown() {
    set_view_visible(::IsWindowVisible(m_window) && !::IsIconic(m_window));
  }

  void focus_page() {
    if (!m_controller) {
      ::SetFocus(m_window);
      return;
    }
    logged_if_failed(m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
                     "MoveFocus");
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(window, message, wparam, lparam);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_CLOSE:
        // A close request hides the window; the program goes on in the tray, and the view goes
        // after a while.
        ::ShowWindow(window, SW_HIDE);
        ::SetTimer(window, kReleaseTimer, kReleaseDelayMs, nullptr);
        return 0;
      case WM_TIMER:
        if (wparam != kReleaseTimer) break;
        ::KillTimer(window, kReleaseTimer);
        if (!::IsWindowVisible(window)) close_view();
        return 0;
      case WM_SHOWWINDOW:
        set_view_visible(wparam && !::IsIconic(window));
        break;
      case WM_SIZE:
        set_view_visible(wparam != SIZE_MINIMIZED && ::IsWindowVisible(window));
        place_view();
        return 0;
      case WM_MOVE:
        if (m_controller) {
          logged_if_failed(m_controller->NotifyParentWindowPositionChanged(),
                           "NotifyParentWindowPositionChanged");
        }
        return 0;
      case WM_SETFOCUS:
        focus_page();
        return 0;
      case WM_ACTIVATE:
        // Typing goes to the page whenever the window comes to the front.
        if (LOWORD(wparam) != WA_INACTIVE && !::IsIconic(window)) {
          focus_page();
          return 0;
        }
        break;
      case WM_GETMINMAXINFO: {
        const UINT dpi = ::GetDpiForWindow(window);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize.x = ::MulDiv(kMinimumWidth, dpi, 96);
        limits->ptMinTrackSize.y = ::MulDiv(kMinimumHeight, dpi, 96);
        return 0;
      }
      case WM_DPICHANGED: {
        // Moved to a monitor of another scale: take the size Windows suggests for it; the view
        // follows through WM_SIZE and rescales its page by itself.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_PAINT:
        if (m_failure.empty()) break;
        paint_failure(window);
        return 0;
      case kShowFailure:
        show_failure();
        return 0;
      case kRecreateView:
        recreate_view();
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  CreateEnvironment m_create_environment = nullptr;
  bool m_view_started = false;
  std::wstring m_user_data;
  HWND m_window = nullptr;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_view;
  BridgeHandler m_on_message;
  // Counts the page's loads (and views), so answers owed to an earlier one are dropped.
  unsigned m_load = 0;
  bool m_page_loaded = false;
  std::vector<Json> m_waiting_events;  // for the page once it has loaded
  std::wstring m_failure;
  int m_restarts = 0;
  ULONGLONG m_last_restart = 0;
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
