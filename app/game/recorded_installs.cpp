#include "game/recorded_installs.h"

#include "base/unicode_text.h"

namespace {

constexpr std::string_view kGameName = "world of warcraft";

}  // namespace

std::vector<std::string> recorded_install_paths(const RegistryReader& registry) {
  std::vector<std::string> paths;
  for (const RegistryLocation& location : kInstallPathLocations) {
    if (auto value = registry.string(location.hive, location.key, kInstallPathValue)) {
      paths.push_back(std::move(*value));
    }
  }
  for (const RegistryLocation& location : kUninstallLocations) {
    const std::vector<std::string> entries = registry.subkeys(location.hive, location.key);
    for (std::size_t i = 0; i < entries.size() && i < kMostUninstallEntries; ++i) {
      const std::string key = std::string(location.key) + "\\" + entries[i];
      const auto name = registry.string(location.hive, key, "DisplayName");
      if (!name || !lower_case_text(*name).starts_with(kGameName)) continue;
      auto folder = registry.string(location.hive, key, "InstallLocation");
      if (folder && !trim_white_space(*folder).empty()) paths.push_back(std::move(*folder));
    }
  }
  return paths;
}
