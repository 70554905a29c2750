#include "game/install_roots.h"
#include "game/wine_prefixes.h"

// On Linux the game runs under Wine: every prefix of the user is one Windows system to search.
std::vector<InstallRootSource> system_install_roots() {
  std::vector<InstallRootSource> sources;
  for (const auto& prefix : find_wine_prefixes(wine_environment_of_process())) {
    sources.push_back(wine_install_roots(prefix));
  }
  return sources;
}
