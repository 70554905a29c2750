#pragma once

// The main window on Windows: a top-level window holding a WebView2 view of the page compiled
// into the program (webview2/main_window_webview2.cpp). A build without the WebView2 SDK has a host
// that refuses to start instead (main_window_missing.cpp).

#include <expected>
#include <memory>
#include <string>

#include "shell/main_window.h"

class Win32MainWindow : public MainWindow {
 public:
  // The native window (HWND), the owner of dialogs.
  virtual void* native_window() const = 0;

  // Closes the web view at once because the process is about to end: its browser processes
  // then end with the program instead of finding their host gone. On the UI thread only.
  virtual void close_for_exit() = 0;
};

// Creates the window hidden; a failure's text otherwise (no WebView2 loader, no runtime), which
// start-up shows the user.
std::expected<std::unique_ptr<Win32MainWindow>, std::string> create_main_window(
    BridgeHandler on_message);
