/*
 * Keeps autostart as one desktop entry in the user's configuration folder: writing the file turns
 * it on, removing it turns it off, and its presence is the whole state. Each public function works
 * out the path anew through autostart_entry(), so they agree on the same file.
 */
#include <system_error>

#include "base/file_io.h"
#include "base/xdg_dirs.h"
#include "shell/autostart.h"
#include "shell/linux/desktop_entry.h"
#include "state/shipped_settings.h"

namespace {

std::filesystem::path autostart_entry() {
  const auto config_home = xdg_config_home();
  // Joining onto an empty path would give one relative to the working folder.
  if (config_home.empty()) return {};
  return config_home / "autostart" / (std::string(shipped::kPackageName) + ".desktop");
}

}  // namespace

std::expected<void, std::string> enable_autostart(const std::filesystem::path& executable) {
  const auto entry_path = autostart_entry();
  if (entry_path.empty()) return std::unexpected("no configuration folder");
  DesktopEntry entry;
  entry.name = std::string(shipped::kProductName);
  entry.executable = executable;
  entry.arguments = {"--minimized"};
  entry.icon = std::string(shipped::kPackageName);
  auto created = create_folders(entry_path.parent_path(), FileAccess::everyone_reads);
  if (!created) return created;
  return write_file_atomically(entry_path, render_desktop_entry(entry), FileAccess::everyone_reads);
}

std::expected<void, std::string> disable_autostart() {
  const auto entry_path = autostart_entry();
  if (entry_path.empty()) return std::unexpected("no configuration folder");
  std::error_code error;
  // Removing a missing file sets no error, so turning off twice succeeds.
  std::filesystem::remove(entry_path, error);
  if (error) return std::unexpected(error.message());
  return {};
}

bool autostart_enabled() {
  const auto entry_path = autostart_entry();
  std::error_code error;
  // With an error_code, a failed lookup reads as off instead of throwing.
  return !entry_path.empty() && std::filesystem::is_regular_file(entry_path, error);
}
