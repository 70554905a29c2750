#include "base/real_location.h"

#include <algorithm>
#include <system_error>

namespace {

bool passes_a_link(std::filesystem::path path, const std::filesystem::path& folder) {
  for (; !path.empty() && path != folder && path.has_relative_path(); path = path.parent_path()) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::is_symlink(status)) return true;
    // What cannot even be looked at, though it is there, is followed too, or refused.
    if (error && status.type() != std::filesystem::file_type::not_found) return true;
  }
  return false;
}

}  // namespace

bool stays_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // The usual case costs a few looks at the parts below the folder and resolves nothing, so a
  // drive where resolving fails (some virtual and network drives on Windows) works as it did.
  if (!passes_a_link(path, folder)) return true;
  std::error_code error;
  const std::filesystem::path real_path = std::filesystem::canonical(path, error);
  if (error) return false;
  const std::filesystem::path real_folder = std::filesystem::canonical(folder, error);
  if (error) return false;
  // Compared part by part: "/games/wow2" does not lie below "/games/wow".
  const auto [folder_end, path_at] = std::ranges::mismatch(real_folder, real_path);
  return folder_end == real_folder.end() && path_at != real_path.end();
}
