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

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/windows_text_win.h"
#include "embedded/shell_resources.h"
#include "shell/bridge_message.h"
#include "shell/page_address.h"
#include "shell/win/main_window.h"
#include "shell/win/webview2/webview2_calls.h"
#include "shell/win/webview2/webview2_com.h"
#include "shell/win/webview2/webview2_page_server.h"
#include "shell/win/webview2/webview2_runtime.h"
#include "shell/win/webview2/webview2_settings.h"
#include "state/shipped_settings.h"

namespace {

using webview2::code_text;
using webview2::ComPtr;
using webview2::logged;
using webview2::logged_if_failed;
using webview2::make_handler;
using webview2::query;
using webview2::take_text;

constexpr int kWidth = 460;
constexpr int kHeight = 640;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 520;
constexpr const wchar_t* kClassName = L"TolmarinDezezavivMain";
// The page's own background, shown by the window and the view until the page paints.
constexpr COLORREF kBackground = RGB(0x1d, 0x14, 0x10);
constexpr COREWEBVIEW2_COLOR kViewBackground{255, 0x1d, 0x14, 0x10};
constexpr COLORREF kFailureTextColour = RGB(0xf0, 0xe6, 0xd8);
// A browser process that keeps dying is given up on after this many new starts within a minute.
constexpr int kMaximumRestarts = 3;
constexpr ULONGLONG kRestartWindowMs = 60'000;
// Work a WebView2 handler must not do itself (a modal box, closing a view, which may be the one
// calling): posted, and done from the message loop.
constexpr UINT kShowFailure = WM_APP + 1;
constexpr UINT kRecreateView = WM_APP + 2;
constexpr UINT kCloseViews = WM_APP + 3;
// The view (and WebView2's processes) goes once the window has stayed hidden this long: reopening
// soon after closing stays instant, and the tray program does not keep a browser running.
constexpr UINT_PTR kReleaseTimer = 1;
constexpr UINT kReleaseDelayMs = 60'000;
// WebView2 repeats its report every few seconds while a page is busy. A page that is only slow
// for a moment must not lose its calls to a reload: it is reloaded once it has been reported
// unresponsive for this long; reports further apart than the streak gap start a new streak.
constexpr ULONGLONG kUnresponsiveReloadMs = 10'000;
constexpr ULONGLONG kUnresponsiveStreakGapMs = 15'000;
// Events kept for a page that is still loading: the page asks for the whole status when it has
// loaded, so the oldest ones can go if a load never ends.
constexpr std::size_t kMaximumWaitingEvents = 256;

std::string product() { return std::string(shipped::kProductName); }

std::string_view shell_resource(std::string_view name) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

class WebView2Window final : public Win32MainWindow {
 public:
  ~WebView2Window() override {
    close_for_exit();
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
    auto create_environment = webview2::find_runtime();
    if (!create_environment) return create_environment.error();
    m_create_environment = *create_environment;
    if (std::string made = create_native_window(); !made.empty()) return made;
    m_user_data = webview2::user_data_folder();
    // The view itself is made when the window is first shown (show()).
    return {};
  }

  void show() override {
    ::KillTimer(m_window, kReleaseTimer);
    if (!m_view_started && m_failure.empty()) start_environment();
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
      if (m_waiting_events.size() == kMaximumWaitingEvents) {
        m_waiting_events.erase(m_waiting_events.begin());
      }
      m_waiting_events.push_back(std::move(message));
      return;
    }
    post(message);
  }

  void* native_window() const override { return m_window; }

  void close_for_exit() override {
    release_view();
    close_released_views();
  }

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
    m_window = ::CreateWindowExW(0, kClassName, wide_text(shipped::kProductName).c_str(),
                                 WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, kWidth,
                                 kHeight, nullptr, nullptr, window_class.hInstance, this);
    if (!m_window) return "the window could not be created: " + windows_error_text(::GetLastError());
    // Logical pixels, scaled for the monitor the window was placed on (which need not have the
    // system's scale); WM_DPICHANGED rescales it on another monitor.
    const int dpi = static_cast<int>(::GetDpiForWindow(m_window));
    ::SetWindowPos(m_window, nullptr, 0, 0, ::MulDiv(kWidth, dpi, 96), ::MulDiv(kHeight, dpi, 96),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return {};
  }

  // A WebView2 handler whose function runs only while this window exists: a completion the
  // runtime delivers after the program let the window go finds nothing to call.
  template <typename Interface, typename Function>
  ComPtr<Interface> handler(REFIID id, Function function) {
    return make_handler<Interface>(
        id, [alive = std::weak_ptr<const bool>(m_alive),
             function = std::move(function)](auto first, auto second) -> HRESULT {
          return alive.expired() ? S_OK : function(first, second);
        });
  }

  // Each attempt at a view has its number: a completion for an attempt that was given up
  // meanwhile (the window released its view, or the view was made anew) is not the current view.
  // m_view_started keeps a second show() from starting a second one while this one is made.
  void start_environment() {
    m_view_started = true;
    const HRESULT started = m_create_environment(
        nullptr, m_user_data.empty() ? nullptr : m_user_data.c_str(), nullptr,
        handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this, attempt = m_attempt](HRESULT result, ICoreWebView2Environment* environment) {
              environment_created(attempt, result, environment);
              return S_OK;
            })
            .Get());
    if (FAILED(started)) fail(environment_failure("the WebView2 runtime could not be started", started));
  }

  // What went wrong in starting the runtime; a folder it cannot write is named, as only the
  // player can give it back.
  std::string environment_failure(std::string what, HRESULT result) const {
    if (result == E_ACCESSDENIED && !m_user_data.empty()) {
      what += ": its data folder " + utf8_text(m_user_data) + " cannot be written";
    }
    return what + " (" + code_text(result) + ")";
  }

  void environment_created(unsigned attempt, HRESULT result, ICoreWebView2Environment* environment) {
    if (attempt != m_attempt) {
      log_info("WebView2: the runtime started for a view released meanwhile; not used");
      return;
    }
    if (FAILED(result) || !environment) {
      fail(environment_failure("the WebView2 runtime did not start", FAILED(result) ? result : E_POINTER));
      return;
    }
    m_environment = environment;
    const HRESULT asked = environment->CreateCoreWebView2Controller(
        m_window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                      [this, attempt](HRESULT result, ICoreWebView2Controller* controller) {
                        controller_created(attempt, result, controller);
                        return S_OK;
                      })
                      .Get());
    if (FAILED(asked)) fail("the web view could not be created (" + code_text(asked) + ")");
  }

  void controller_created(unsigned attempt, HRESULT result, ICoreWebView2Controller* controller) {
    if (attempt != m_attempt) {
      // Made for a view that was released meanwhile: it must not keep a browser running.
      log_info("WebView2: a view made after it was released is closed");
      if (controller) close_later(controller);
      return;
    }
    if (result == E_ABORT) {
      // Cancelled, not failed (its window was going): the next show makes it again.
      log_info("WebView2: making the view was cancelled");
      release_view();
      return;
    }
    if (FAILED(result) || !controller) {
      fail("the web view could not be created (" + code_text(FAILED(result) ? result : E_POINTER) + ")");
      return;
    }
    m_controller = controller;
    if (const HRESULT set_up = set_up_view(); FAILED(set_up)) {
      fail("the web view could not be set up (" + code_text(set_up) + ")");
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
    if (FAILED(result = webview2::apply_page_settings(m_view.Get()))) return result;
    if (FAILED(result = add_handlers())) return result;

    // The page is opened once the bridge is in place, so its first load has the bridge too.
    const std::wstring bridge = wide_text(shell_resource("bridge.js"));
    if (bridge.empty()) return logged(E_UNEXPECTED, "finding the embedded bridge script");
    result = m_view->AddScriptToExecuteOnDocumentCreated(
        bridge.c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this, attempt = m_attempt](HRESULT added, LPCWSTR) {
              if (attempt != m_attempt) return S_OK;  // the view was released meanwhile
              if (FAILED(added)) {
                fail("the page's bridge could not be installed (" + code_text(added) + ")");
              } else if (const HRESULT opened = m_view->Navigate(wide_text(kPageAddress).c_str());
                         FAILED(opened)) {
                fail("the page could not be opened (" + code_text(opened) + ")");
              }
              return S_OK;
            })
            .Get());
    if (FAILED(result)) return logged(result, "AddScriptToExecuteOnDocumentCreated");
    return S_OK;
  }

  HRESULT add_handlers() {
    // The view only ever shows our own page: any navigation elsewhere, and any new window, is
    // refused. A new load of our page makes answers still owed to the old one pointless.
    HRESULT result = m_view->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>(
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
        handler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              navigation_completed(args);
              return S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_NavigationCompleted");

    result = m_view->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              const HRESULT handled = args->put_Handled(TRUE);
              return FAILED(handled) ? logged(handled, "refusing a new window") : S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_NewWindowRequested");

    // The page needs no camera, location, clipboard or notifications, and downloads nothing.
    result = m_view->add_PermissionRequested(
        handler<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
              COREWEBVIEW2_PERMISSION_KIND kind{};
              if (SUCCEEDED(args->get_PermissionKind(&kind))) {
                log_warning("WebView2: the page asked for a permission (kind {}); denied",
                            static_cast<int>(kind));
              }
              const HRESULT denied = args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
              return FAILED(denied) ? logged(denied, "denying a permission") : S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_PermissionRequested");
    if (auto view4 = query<ICoreWebView2_4>(m_view.Get(), IID_ICoreWebView2_4)) {
      result = view4->add_DownloadStarting(
          handler<ICoreWebView2DownloadStartingEventHandler>(
              IID_ICoreWebView2DownloadStartingEventHandler,
              [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                log_warning("WebView2: the page started a download; cancelled");
                const HRESULT cancelled = args->put_Cancel(TRUE);
                return FAILED(cancelled) ? logged(cancelled, "cancelling a download") : S_OK;
              })
              .Get(),
          nullptr);
      if (FAILED(result)) return logged(result, "add_DownloadStarting");
    } else {
      log_warning("WebView2: this runtime cannot refuse downloads");
    }

    // Every request to the page's origin is answered from the embedded files.
    result = m_view->AddWebResourceRequestedFilter(
        (wide_text(kPageOrigin) + L"*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result)) return logged(result, "AddWebResourceRequestedFilter");
    result = m_view->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return webview2::serve_page_request(m_environment.Get(), args);
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_WebResourceRequested");

    result = m_view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              receive(args);
              return S_OK;
            })
            .Get(),
        nullptr);
    if (FAILED(result)) return logged(result, "add_WebMessageReceived");

    result = m_view->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler>(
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

  // A load of our own page that failed leaves the window blank: say so in its place. A load
  // cancelled by a newer one (a reload) or a refused navigation elsewhere is no failure.
  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL succeeded = FALSE;
    if (const HRESULT read = args->get_IsSuccess(&succeeded); FAILED(read)) {
      logged(read, "reading whether the page loaded");
      return;
    }
    if (succeeded) {
      page_loaded();
      return;
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    logged_if_failed(args->get_WebErrorStatus(&status), "reading why the page did not load");
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return;
    fail(fmt::format("the page did not load (WebView2 status {})", static_cast<int>(status)));
  }

  // The browser process takes the whole view with it, and the runtime closes it: from here on
  // nothing is asked of it (the focus coming back to the window as its view goes included), and
  // it is made anew from the message loop, not inside this event. A page's renderer that ended
  // only needs the page loaded again; one that hangs is given time first.
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        log_warning("WebView2: the browser process ended; making the view again");
        if (m_controller) let_go_later(std::move(m_controller));
        release_view();
        ::PostMessageW(m_window, kRecreateView, 0, 0);
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        if (!unresponsive_for_long()) break;
        log_warning("WebView2: the page has not responded for {} s; loading it again",
                    kUnresponsiveReloadMs / 1000);
        reload();
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        log_warning("WebView2: the page's process ended; loading it again");
        reload();
        break;
      default:
        // Helper processes (GPU, utilities) are restarted by WebView2 itself.
        log_info("WebView2: a helper process ended (kind {})", static_cast<int>(kind));
        break;
    }
  }

  // Whether this report ends a streak of reports long enough to give up on the page.
  bool unresponsive_for_long() {
    const ULONGLONG now = ::GetTickCount64();
    if (!m_unresponsive_since || now - m_last_unresponsive > kUnresponsiveStreakGapMs) {
      log_warning("WebView2: the page is not responding; waiting for it");
      m_unresponsive_since = now;
    }
    m_last_unresponsive = now;
    if (now - m_unresponsive_since < kUnresponsiveReloadMs) return false;
    m_unresponsive_since = 0;
    return true;
  }

  void reload() {
    m_unresponsive_since = 0;
    if (FAILED(logged_if_failed(m_view->Reload(), "Reload"))) {
      ::PostMessageW(m_window, kRecreateView, 0, 0);
    }
  }

  void recreate_view() {
    const ULONGLONG now = ::GetTickCount64();
    if (now - m_last_restart > kRestartWindowMs) m_restarts = 0;
    m_last_restart = now;
    if (++m_restarts > kMaximumRestarts) {
      fail("its browser process kept ending");
      return;
    }
    release_view();
    m_failure.clear();
    start_environment();
  }

  // Lets go of the view at once (nothing uses it from here on) and closes its controller from
  // the message loop: this may run inside one of the view's own handlers.
  void release_view() {
    if (m_controller) close_later(std::move(m_controller));
    m_controller.Reset();
    m_view.Reset();
    m_environment.Reset();
    m_view_started = false;
    m_page_loaded = false;
    m_waiting_events.clear();
    m_unresponsive_since = 0;
    ++m_load;
    ++m_attempt;
  }

  void close_later(ComPtr<ICoreWebView2Controller> controller) {
    m_closing.push_back(std::move(controller));
    ::PostMessageW(m_window, kCloseViews, 0, 0);
  }

  // A view the runtime closed itself: only its last references are left to go, also from the
  // message loop, as this may run inside its own event.
  void let_go_later(ComPtr<ICoreWebView2Controller> controller) {
    m_letting_go.push_back(std::move(controller));
    ::PostMessageW(m_window, kCloseViews, 0, 0);
  }

  void close_released_views() {
    auto closing = std::exchange(m_closing, {});
    m_letting_go.clear();
    for (const auto& controller : closing) {
      logged_if_failed(controller->Close(), "closing the view");
    }
  }

  // A failure after start-up: the window cannot show its page. The window says why in place of
  // the page, and a message box says it once (from the message loop: a modal box inside a
  // WebView2 handler would hold up WebView2's other events).
  void fail(std::string_view what) {
    const std::string text = "The window cannot show its page: " + std::string(what) +
                             ".\n\nQuit " + product() + " from its tray icon and start it again.";
    log_error("{}", text);
    release_view();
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
        [this, alive = std::weak_ptr<const bool>(m_alive), load = m_load,
         id = call->id](std::expected<std::string, std::string> answer) {
          if (alive.expired() || load != m_load) return;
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
    m_unresponsive_since = 0;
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
        if (!::IsWindowVisible(window)) release_view();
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
      case kCloseViews:
        close_released_views();
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  webview2::CreateEnvironment m_create_environment = nullptr;
  // Handlers and replies check it, so nothing reaches this window once it is gone.
  const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
  bool m_view_started = false;
  unsigned m_attempt = 0;  // the current attempt at a view (start_environment)
  std::wstring m_user_data;
  HWND m_window = nullptr;
  ComPtr<ICoreWebView2Environment> m_environment;
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_view;
  std::vector<ComPtr<ICoreWebView2Controller>> m_closing;  // released, closed from the message loop
  std::vector<ComPtr<ICoreWebView2Controller>> m_letting_go;  // closed by the runtime itself
  BridgeHandler m_on_message;
  // Counts the page's loads (and views), so answers owed to an earlier one are dropped.
  unsigned m_load = 0;
  bool m_page_loaded = false;
  std::vector<Json> m_waiting_events;  // for the page once it has loaded
  std::wstring m_failure;
  int m_restarts = 0;
  ULONGLONG m_last_restart = 0;
  ULONGLONG m_unresponsive_since = 0;  // 0: the page is not known to hang
  ULONGLONG m_last_unresponsive = 0;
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
