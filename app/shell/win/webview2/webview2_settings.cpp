/*
 * Configures a new web view in two passes with different rules for failure. The settings of the
 * base interface are required: the first one that fails ends the function and its code goes to the
 * caller. Those from later interfaces are optional: each is asked for by interface id, and a
 * missing interface or a failed call is logged while the work goes on. S_OK therefore means that
 * the required settings hold, not that every optional one does.
 */
#include <windows.h>
// after windows.h
#include <WebView2.h>

#include <string>

#include "base/log.h"
#include "shell/win/webview2/webview2_calls.h"
#include "shell/win/webview2/webview2_com.h"
#include "shell/win/webview2/webview2_settings.h"

namespace webview2 {
namespace {

// Turns one optional setting off through the later interface that declares it. Interface, id and
// put must belong together: the object is queried by id and then called through a member pointer
// of Interface. Nothing is returned, so callers cannot tell a skipped setting from one that was
// applied.
template <typename Interface>
void turn_off(ICoreWebView2Settings* settings, REFIID id,
              HRESULT (STDMETHODCALLTYPE Interface::*put)(BOOL), const char* what) {
  auto newer = query<Interface>(settings, id);
  if (!newer) {
    log_warning("WebView2: this runtime cannot turn {} off", what);
    return;
  }
  logged_if_failed((newer.Get()->*put)(FALSE), std::string("turning off ") + what);
}

}  // namespace

HRESULT apply_page_settings(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = view->get_Settings(&settings);
  // A call that succeeds but yields no object is turned into E_POINTER; passing its success code
  // on would tell the caller that the settings had been applied.
  if (FAILED(result) || !settings) return logged(FAILED(result) ? result : E_POINTER, "get_Settings");
  struct Setting {
    HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
    BOOL value;
    const char* name;
  };
  // Web messages are the one entry switched on. The entries are applied in this order, so a
  // failure at the status bar leaves context menus and developer tools off, and the later entries
  // and the optional settings untouched.
  const Setting wanted[] = {
      {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, FALSE, "context menus"},
      {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE, "developer tools"},
      {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE, "status bar"},
      {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE, "host objects"},
      {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE, "zoom control"},
      {&ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled, FALSE, "script dialogs"},
      {&ICoreWebView2Settings::put_IsWebMessageEnabled, TRUE, "web messages"},
  };
  for (const Setting& setting : wanted) {
    if (FAILED(result = (settings.Get()->*setting.put)(setting.value))) {
      return logged(result, std::string("setting ") + setting.name);
    }
  }
  // The page is an application, not a document: no F5/Ctrl+R reloads, find or print, no pinch
  // zoom or swiping back, and nothing typed into it is offered for saving. A runtime too old
  // for one of these leaves it as it is.
  turn_off<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3,
                                   &ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled,
                                   "the browser's accelerator keys");
  // This interface is queried again for autofill below, so a runtime without it logs two warnings,
  // one for each setting.
  turn_off<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4,
                                   &ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled,
                                   "saving passwords");
  turn_off<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4,
                                   &ICoreWebView2Settings4::put_IsGeneralAutofillEnabled,
                                   "autofill");
  turn_off<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5,
                                   &ICoreWebView2Settings5::put_IsPinchZoomEnabled, "pinch zoom");
  turn_off<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6,
                                   &ICoreWebView2Settings6::put_IsSwipeNavigationEnabled,
                                   "swipe navigation");
  // Reached even when some or all of the optional settings were skipped or failed.
  return S_OK;
}

}  // namespace webview2
