/*
 * Decides which file names the platform watchers report.
 */
#include "sync/saved_file_watcher.h"

#include "base/unicode_text.h"
#include "game/addon_installer.h"

bool is_saved_file_name(std::string_view file_name) {
  // Built once, on the first call, even if threads race.
  static const std::string saved_name = lower_case_text(std::string(kAddonName) + ".lua");
  return lower_case_text(file_name) == saved_name;
}
