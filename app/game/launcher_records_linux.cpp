#include "game/launcher_records_linux.h"

#include <algorithm>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/path_text.h"
#include "base/unicode_text.h"
#include "game/valve_key_values.h"

namespace {

// Each launcher's record is a small file; a larger one is not what the launcher wrote.
constexpr std::size_t kRecordLimit = 4 * 1024 * 1024;
// Heroic keeps one file per game; far more than a library holds is not read.
constexpr std::size_t kMostGameFiles = 2000;

Json read_json(const std::filesystem::path& file) {
  const auto text = read_utf8_file(file, kRecordLimit);
  return text ? parse_json_or_null(*text) : Json();
}

void add_absolute(std::vector<std::filesystem::path>& paths, const Json& value) {
  if (!value.is_string()) return;
  const std::string text = value.get<std::string>();
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return;
  paths.push_back(path_from_text(text));
}

void add_absolute(std::vector<std::filesystem::path>& paths, const std::string& text) {
  add_absolute(paths, Json(text));
}

}  // namespace

std::vector<std::filesystem::path> steam_library_folders(const std::filesystem::path& steam_root) {
  std::vector<std::filesystem::path> folders{steam_root};
  const auto text = read_utf8_file(steam_root / "steamapps" / "libraryfolders.vdf", kRecordLimit);
  if (!text) return folders;
  const auto entries = parse_key_values(*text);
  if (!entries) return folders;
  for (const KeyValue& top : *entries) {
    if (!top.section || lower_case_text(top.key) != "libraryfolders") continue;
    for (const KeyValue& library : top.entries) {
      if (library.section) {
        if (const KeyValue* path = library.find("path"); path && !path->section) {
          add_absolute(folders, path->value);
        }
      } else if (!library.key.empty() &&
                 std::ranges::all_of(library.key, [](char c) { return c >= '0' && c <= '9'; })) {
        // Steam before 2021 wrote each library as a numbered path of its own.
        add_absolute(folders, library.value);
      }
    }
  }
  return folders;
}

std::vector<std::filesystem::path> heroic_prefixes(const std::filesystem::path& heroic_config) {
  std::vector<std::filesystem::path> prefixes;
  const Json config = read_json(heroic_config / "config.json");
  if (config.is_object()) {
    const auto defaults = config.find("defaultSettings");
    if (defaults != config.end() && defaults->is_object()) {
      if (const auto prefix = defaults->find("winePrefix"); prefix != defaults->end()) {
        add_absolute(prefixes, *prefix);
      }
      const auto folder = defaults->find("defaultWinePrefix");
      if (folder != defaults->end()) {
        std::vector<std::filesystem::path> named;
        add_absolute(named, *folder);
        for (const auto& each : named) {
          for (auto& prefix : subfolders(each)) prefixes.push_back(std::move(prefix));
        }
      }
    }
  }

  std::vector<std::filesystem::path> game_files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(heroic_config / "GamesConfig", error), end;
       !error && it != end && game_files.size() < kMostGameFiles; it.increment(error)) {
    if (it->path().extension() == ".json") game_files.push_back(it->path());
  }
  std::sort(game_files.begin(), game_files.end());
  for (const auto& file : game_files) {
    const Json games = read_json(file);
    if (!games.is_object()) continue;
    for (const auto& [name, settings] : games.items()) {
      if (!settings.is_object()) continue;
      if (const auto prefix = settings.find("winePrefix"); prefix != settings.end()) {
        add_absolute(prefixes, *prefix);
      }
    }
  }
  return prefixes;
}

std::vector<std::filesystem::path> faugus_prefixes(const std::filesystem::path& games_json) {
  std::vector<std::filesystem::path> prefixes;
  const Json games = read_json(games_json);
  if (!games.is_array()) return prefixes;
  for (const Json& game : games) {
    if (!game.is_object()) continue;
    if (const auto prefix = game.find("prefix"); prefix != game.end())
      add_absolute(prefixes, *prefix);
  }
  return prefixes;
}
