#include "base/xdg_dirs.h"
#include "state/shipped_settings.h"
#include "state/settings.h"

std::optional<std::filesystem::path> settings_file_path() {
  const auto config_home = xdg_config_home();
  if (config_home.empty()) return std::nullopt;
  return config_home / std::string(shipped::kAppIdentifier) / "config.json";
}
