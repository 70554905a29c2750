#include <cstdlib>

#include "shell/shipped_settings.h"
#include "state/settings.h"

std::optional<std::filesystem::path> settings_file_path() {
  std::filesystem::path config_home;
  const char* xdg_config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (xdg_config_home && std::filesystem::path(xdg_config_home).is_absolute()) {
    config_home = xdg_config_home;
  } else if (home && std::filesystem::path(home).is_absolute()) {
    config_home = std::filesystem::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return config_home / std::string(shipped::kAppIdentifier) / "config.json";
}
