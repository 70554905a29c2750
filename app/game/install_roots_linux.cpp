#include <mutex>
#include <string>

#include "base/log.h"
#include "base/path_text.h"
#include "game/install_roots.h"
#include "game/wine_prefixes.h"

namespace {

// Which prefixes were found where, said when it changes rather than at every look.
void log_when_changed(const std::vector<WinePrefix>& prefixes) {
  static std::mutex mutex;
  static std::string said;
  std::string text;
  for (const WinePrefix& prefix : prefixes) {
    text += (text.empty() ? "" : ", ") + path_text(prefix.path) + " (" + prefix.found_by + ")";
  }
  if (text.empty()) text = "none";
  std::scoped_lock lock(mutex);
  if (text == said) return;
  said = text;
  log_info("Wine prefixes found: {}", log_safe(text, 8000));
}

}  // namespace

// On Linux the game runs under Wine: every prefix of the user is one Windows system to search.
std::vector<InstallRootSource> system_install_roots() {
  const auto prefixes = find_wine_prefixes(wine_environment_of_process());
  log_when_changed(prefixes);
  std::vector<InstallRootSource> sources;
  for (const auto& prefix : prefixes) sources.push_back(wine_install_roots(prefix.path));
  return sources;
}
