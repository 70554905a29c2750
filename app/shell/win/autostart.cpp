#include "base/path_text.h"
#include "shell/autostart.h"
#include "shell/win/user_registry.h"
#include "state/shipped_settings.h"

namespace {

constexpr std::string_view kRunKey = R"(Software\Microsoft\Windows\CurrentVersion\Run)";

}  // namespace

// The Run value starts the program at the user's logon: the quoted path, then --minimized.
std::expected<void, std::string> enable_autostart(const std::filesystem::path& executable) {
  if (executable.empty()) return std::unexpected("the program's file could not be found");
  return write_user_string(kRunKey, shipped::kProductName,
                           "\"" + path_text(executable) + "\" --minimized");
}

std::expected<void, std::string> disable_autostart() {
  return delete_user_value(kRunKey, shipped::kProductName);
}

bool autostart_enabled() { return read_user_string(kRunKey, shipped::kProductName).has_value(); }
