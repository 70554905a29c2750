// The window host of a build made without the WebView2 SDK: the program cannot show its page, so
// it refuses to start rather than run without a window. Packaging refuses such a build.
#include "shell/win/main_window.h"

std::expected<std::unique_ptr<Win32MainWindow>, std::string> create_main_window(BridgeHandler) {
  return std::unexpected("this build has no window: it was made without the WebView2 SDK");
}
