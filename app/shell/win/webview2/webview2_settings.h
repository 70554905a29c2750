#pragma once

// What the page's web view allows: an application's window, not a browser. Include after
// <windows.h> and <WebView2.h>.

namespace webview2 {

// Turns off what the page must not have (context menus, developer tools, zoom, reload keys,
// script dialogs, autofill, swiping back) and turns web messages on. A failure of one the page
// depends on is returned; a runtime too old for a newer one leaves that one as it is.
HRESULT apply_page_settings(ICoreWebView2* view);

}  // namespace webview2
