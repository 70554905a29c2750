#pragma once

// What every real OS platform does alike: the link scheme and autostart are registered for the
// running program through the same seams (autostart.h, scheme_registration.h), each implemented
// once per OS. Header-only so that it stays in the platform layer with those implementations.

#include "base/current_executable.h"
#include "shell/autostart.h"
#include "shell/desktop_platform.h"
#include "shell/scheme_registration.h"

class DesktopPlatformBase : public DesktopPlatform {
 public:
  std::expected<void, std::string> register_link_scheme() override {
    return ::register_link_scheme(current_executable());
  }
  std::expected<void, std::string> enable_autostart() override {
    return ::enable_autostart(current_executable());
  }
  std::expected<void, std::string> disable_autostart() override { return ::disable_autostart(); }
  bool autostart_enabled() override { return ::autostart_enabled(); }
};
