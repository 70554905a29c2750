/*
 * Makes the program the default handler for its link scheme in two steps: it writes a desktop
 * entry declaring the scheme's MIME type, then names that entry in the user's mimeapps.list. The
 * entry goes first, so a failure there leaves the list untouched.
 */
#include "base/file_io.h"
#include "base/xdg_dirs.h"
#include "shell/linux/desktop_entry.h"
#include "shell/scheme_registration.h"
#include "state/shipped_settings.h"

std::expected<void, std::string> register_link_scheme(const std::filesystem::path& executable) {
  const auto data_home = xdg_data_home();
  const auto config_home = xdg_config_home();
  if (data_home.empty() || config_home.empty()) return std::unexpected("no home folder");

  // The entry's file name is also the ID that mimeapps.list refers to, so both uses share this
  // string.
  const std::string desktop_id = std::string(shipped::kPackageName) + ".desktop";
  const std::string mime_type = "x-scheme-handler/" + std::string(shipped::kLinkScheme);
  DesktopEntry entry;
  entry.name = std::string(shipped::kProductName);
  entry.executable = executable;
  // The launcher replaces the field code %u with the single link being opened.
  entry.arguments = {"%u"};
  entry.icon = std::string(shipped::kPackageName);
  entry.mime_type = mime_type;
  const auto applications = data_home / "applications";
  if (auto made = create_folders(applications, FileAccess::everyone_reads); !made) return made;
  if (auto written = write_file_atomically(applications / desktop_id, render_desktop_entry(entry),
                                           FileAccess::everyone_reads);
      !written) {
    return written;
  }

  const auto mimeapps = config_home / "mimeapps.list";
  std::error_code error;
  const bool present = std::filesystem::exists(mimeapps, error);
  const auto existing = read_whole_file(mimeapps);
  // A list that is there but cannot be read is left alone: rewriting it from nothing would drop
  // the user's own handlers.
  if (present && !existing) return std::unexpected(existing.error());
  if (auto made = create_folders(config_home, FileAccess::everyone_reads); !made) return made;
  // A list that does not exist yet counts as empty text, so the first registration creates it.
  return write_file_atomically_through_links(
      mimeapps, with_default_handler(existing.value_or(""), mime_type, desktop_id),
      FileAccess::as_before);
}
