#pragma once

// The Linux platform with the window made in the test's own process, so that a test can run
// JavaScript in its page. The program keeps the same window in a window host instead, where the
// window process tests (window_lifetime_test.cpp) look at it from outside.

#include "shell/linux/desktop_platform.h"
#include "shell/linux/window/main_window.h"
#include "shell/linux/window/webkit_library.h"

class InProcessWindowPlatform final : public LinuxDesktopPlatform {
 public:
  std::expected<std::unique_ptr<MainWindow>, std::string> create_window(
      BridgeHandler on_message) override {
    if (const auto library = load_webkit_library(); !library) {
      return std::unexpected(library.error());
    }
    auto window = WebKitMainWindow::create(std::move(on_message));
    if (!window) return std::unexpected(window.error());
    return std::unique_ptr<MainWindow>(std::move(*window));
  }
};
