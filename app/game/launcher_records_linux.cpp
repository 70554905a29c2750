#include "game/launcher_records_linux.h"

#include <yaml.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/path_text.h"
#include "base/unicode_text.h"
#include "game/valve_key_values.h"

namespace {

// Each launcher's record is a small file; a larger one is not what the launcher wrote.
constexpr std::size_t kRecordLimit = 4 * 1024 * 1024;
// Heroic and Lutris keep one file per game; far more than a library holds are not read.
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

// The files in `folder` ending in `extension`, by name, no more than kMostGameFiles.
std::vector<std::filesystem::path> game_files(const std::filesystem::path& folder,
                                              std::string_view extension) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end;
       !error && it != end && files.size() < kMostGameFiles; it.increment(error)) {
    if (it->path().extension() == extension) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The scalar at "game" > "prefix" of a YAML document's top mapping, read with libyaml's event
// parser (aliases are not followed, so no document can make it do more than read the file once).
std::optional<std::string> lutris_game_prefix(std::string_view text) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return std::nullopt;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  // Per open container: whether it is a mapping, whether a key comes next, and the last key.
  struct Level {
    bool mapping;
    bool expecting_key = true;
    std::string key;
  };
  std::vector<Level> levels;
  std::optional<std::string> found;
  const auto path_is = [&](std::string_view first, std::string_view second) {
    return levels.size() == 2 && levels[0].mapping && levels[0].key == first &&
           levels[1].mapping && levels[1].key == second;
  };
  const auto value_done = [&] {
    if (!levels.empty() && levels.back().mapping) levels.back().expecting_key = true;
  };
  for (bool done = false; !done && !found;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) break;
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        const std::string value(reinterpret_cast<const char*>(event.data.scalar.value),
                                event.data.scalar.length);
        if (!levels.empty() && levels.back().mapping && levels.back().expecting_key) {
          levels.back().key = value;
          levels.back().expecting_key = false;
        } else {
          if (path_is("game", "prefix")) found = value;
          value_done();
        }
        break;
      }
      case YAML_ALIAS_EVENT:
        value_done();
        break;
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT:
        levels.push_back({event.type == YAML_MAPPING_START_EVENT, true, {}});
        break;
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        if (!levels.empty()) levels.pop_back();
        value_done();
        break;
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        done = true;  // only the first document is the configuration
        break;
      default:
        break;
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return found;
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

  for (const auto& file : game_files(heroic_config / "GamesConfig", ".json")) {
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

std::vector<std::filesystem::path> lutris_prefixes(const std::filesystem::path& games_folder) {
  std::vector<std::filesystem::path> prefixes;
  for (const auto& file : game_files(games_folder, ".yml")) {
    const auto text = read_utf8_file(file, kRecordLimit);
    if (!text) continue;
    if (const auto prefix = lutris_game_prefix(*text)) add_absolute(prefixes, *prefix);
  }
  return prefixes;
}
