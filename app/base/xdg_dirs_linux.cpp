#include <cstdlib>

#include "base/xdg_dirs.h"

namespace {

std::filesystem::path xdg_folder(const char* variable, const char* fallback_under_home) {
  const char* value = std::getenv(variable);
  if (value && std::filesystem::path(value).is_absolute()) return value;
  const char* home = std::getenv("HOME");
  if (home && std::filesystem::path(home).is_absolute()) {
    return std::filesystem::path(home) / fallback_under_home;
  }
  return {};
}

}  // namespace

std::filesystem::path xdg_config_home() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path xdg_data_home() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path xdg_cache_home() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path xdg_state_home() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }
