#include "game/saved_files.h"

#include <fmt/format.h>

#include <system_error>

#include "base/file_io.h"
#include "base/path_text.h"
#include "base/real_location.h"
#include "game/addon_installer.h"
#include "game/folder_case.h"

namespace {

std::filesystem::path accounts_folder(const std::filesystem::path& game_dir) {
  return descend_ignoring_case(game_dir, {"WTF", "Account"});
}

}  // namespace

std::vector<std::filesystem::path> saved_files(const std::filesystem::path& game_dir) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path accounts = accounts_folder(game_dir);
  const std::string saved_name = std::string(kAddonName) + ".lua";
  std::error_code error;
  for (std::filesystem::directory_iterator it(accounts, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_directory(entry_error) || entry_error) continue;
    auto file = descend_ignoring_case(it->path(), {"SavedVariables", saved_name});
    if (std::filesystem::is_regular_file(file, entry_error) && !entry_error) {
      files.push_back(std::move(file));
    }
  }
  return files;
}

std::expected<std::string, std::string> read_saved_file(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& file) {
  if (!stays_below(file, accounts_folder(game_dir))) {
    return std::unexpected(
        "it is a link to a place outside the game's account folders, so it is never read");
  }
  auto bytes = read_whole_file(file, kSavedFileLimit);
  if (!bytes) return std::unexpected(fmt::format("it could not be read ({})", bytes.error()));
  if (!is_valid_utf8(*bytes)) {
    return std::unexpected(
        "it is not valid text, perhaps cut off while the game wrote it; log in and out to write "
        "it again");
  }
  return bytes;
}
