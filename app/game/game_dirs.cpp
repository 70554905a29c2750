/*
 * Turns a chosen folder, or the install places reported by the system, into a list of game
 * folders. Reported places are cleaned, checked and freed of duplicates by candidate_roots; a
 * chosen one skips those steps. Each root then gives either itself or its flavour folders one
 * level down, and a last filter narrows the combined list when some paths hold the preference
 * word. Folders that are missing or can't be listed add nothing.
 */
#include "game/game_dirs.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "game/folder_case.h"

namespace {

// Has to be lower case, because it is searched for in lower-cased paths.
constexpr std::string_view kPreferenceWord = "tolmarin";

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && !error;
}

// A lone "_" passes too, since the same character serves as start and end.
bool is_flavour_name(const std::optional<std::string>& name) {
  return name && !name->empty() && name->starts_with('_') && name->ends_with('_');
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  return text;
}

// The game's own program: Wow.exe, WowClassic.exe, WowT.exe (test realms), WowB.exe (beta)... A
// client folder holds it from the moment it is installed, before the game makes Interface or WTF.
bool holds_game_program(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const auto name = last_component_text(it->path().filename());
    if (!name) continue;
    const std::string lower = lower_case_text(*name);
    std::error_code entry_error;
    if (lower.starts_with("wow") && lower.ends_with(".exe") && it->is_regular_file(entry_error)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::filesystem::path normalise_game_root(const std::filesystem::path& path) {
  std::filesystem::path trimmed = without_trailing_separators(path);
  // A "." hides the real last name: "/g/wow/_alpha_/." is cut to "/g/wow/_alpha_" before the
  // flavour check. Each round shortens the path, so the loop ends.
  while (trimmed.has_relative_path() && trimmed.filename() == ".") {
    trimmed = without_trailing_separators(trimmed.parent_path());
  }
  // A bare "_alpha_" has no parent to name, so it is returned untouched, as is a root.
  if (!trimmed.has_relative_path() || !trimmed.has_parent_path()) return path;
  if (!is_flavour_name(last_component_text(trimmed))) return path;
  return trimmed.parent_path();
}

bool is_game_dir(const std::filesystem::path& folder) {
  return is_folder(child_ignoring_case(folder, "Interface")) ||
         is_folder(child_ignoring_case(folder, "WTF")) || holds_game_program(folder);
}

std::vector<std::filesystem::path> candidate_roots(const std::vector<InstallRootSource>& sources) {
  std::vector<std::filesystem::path> candidates;
  for (const InstallRootSource& source : sources) {
    for (const std::string& value : source.install_paths) {
      // Without a way to turn registry texts into local paths the source's values are skipped, but
      // its drive candidates are still added below.
      if (!source.local_path) break;
      if (auto local = source.local_path(without_trailing_slashes(value))) {
        candidates.push_back(normalise_game_root(*local));
      }
    }
    candidates.insert(candidates.end(), source.drive_candidates.begin(),
                      source.drive_candidates.end());
  }

  std::vector<std::filesystem::path> roots;
  std::set<std::string> keys;
  for (auto& candidate : candidates) {
    // This check comes before the key is stored. If "wow" is missing and "WOW" exists, storing the
    // key of "wow" first would make the real folder look like a duplicate.
    if (!is_folder(candidate)) continue;
    if (!keys.insert(lower_case_text(path_text(candidate))).second) continue;
    roots.push_back(std::move(candidate));
  }
  return roots;
}

std::vector<std::filesystem::path> game_dirs_of_root(const std::filesystem::path& root) {
  // A game folder is not searched further, so flavour folders inside it are not listed.
  if (is_game_dir(root)) return {root};

  std::vector<std::filesystem::path> flavours;
  std::error_code error;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& entry = it->path();
    if (!is_folder(entry) || !is_flavour_name(last_component_text(entry.filename()))) continue;
    if (is_game_dir(entry)) flavours.push_back(entry);
  }
  // The listing order is not fixed, so sorting keeps the result the same from run to run.
  std::stable_sort(flavours.begin(), flavours.end());
  return flavours;
}

std::vector<std::filesystem::path> find_game_dirs(const std::optional<std::string>& game_root,
                                                  const InstallRootsReader& install_roots) {
  std::vector<std::filesystem::path> roots;
  // Any set value, even an empty one, keeps install_roots from being called; an empty one
  // therefore finds nothing.
  if (game_root) {
    // An empty text names no folder; as a path it would stand for the working folder.
    if (!game_root->empty()) roots.push_back(path_from_text(*game_root));
  } else if (install_roots) {
    roots = candidate_roots(install_roots());
  }

  std::vector<std::filesystem::path> dirs;
  for (const auto& root : roots) {
    auto found = game_dirs_of_root(root);
    dirs.insert(dirs.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
  }

  std::vector<std::filesystem::path> preferred;
  for (const auto& dir : dirs) {
    // The whole path is searched, so the word may stand in a parent folder: "TolMarin/World of
    // Warcraft" is preferred as well.
    if (lower_case_text(path_text(dir)).find(kPreferenceWord) != std::string::npos) {
      preferred.push_back(dir);
    }
  }
  return preferred.empty() ? dirs : preferred;
}

std::vector<std::filesystem::path> find_game_dirs(const std::optional<std::string>& game_root) {
  // The reader is passed on uncalled, so the system is asked only when no root was chosen.
  return find_game_dirs(game_root, system_install_roots);
}
