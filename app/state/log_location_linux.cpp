#include "base/xdg_dirs.h"
#include "state/shipped_settings.h"
#include "state/log_location.h"

std::optional<std::filesystem::path> log_file_path() {
  const auto state_home = xdg_state_home();
  if (state_home.empty()) return std::nullopt;
  return state_home / std::string(shipped::kAppIdentifier) / (std::string(shipped::kPackageName) + ".log");
}
