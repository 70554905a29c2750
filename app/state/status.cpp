#include "state/status.h"

#include "base/path_text.h"
#include "base/unicode_text.h"

namespace {

template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Lines that may quote outside text (a site's words, a folder or account name) reach the window
// without anything that could reorder or split what the player reads.
Json shown_text(const std::optional<std::string>& text) {
  return text ? Json(displayable_text(*text)) : Json(nullptr);
}

Json game_dir_to_json(const GameDir& dir) {
  Json object = Json::object();
  object["path"] = path_text(dir.path);
  object["name"] = displayable_text(dir.name);
  object["addon"] = optional_json(dir.addon);
  object["accounts"] = dir.accounts;
  object["addon_problem"] = shown_text(dir.addon_problem);
  return object;
}

}  // namespace

Json status_to_json(const Status& status) {
  Json dirs = Json::array();
  for (const auto& dir : status.game_dirs) dirs.push_back(game_dir_to_json(dir));

  Json object = Json::object();
  object["paired"] = status.paired;
  object["site"] = status.site;
  object["game_dirs"] = std::move(dirs);
  object["game_root"] = optional_json(status.game_root);
  object["last_sync"] = shown_text(status.last_sync);
  object["last_sync_at"] = optional_json(status.last_sync_at);
  object["last_error"] = shown_text(status.last_error);
  object["addon_version"] = status.addon_version;
  object["app_version"] = status.app_version;
  object["update"] = shown_text(status.update);
  object["update_at"] = optional_json(status.update_at);
  object["pairing_link_waiting"] = status.pairing_link_waiting;
  object["pairing_link_code"] = optional_json(status.pairing_link_code);
  Json refused = Json::array();
  for (const auto& line : status.refused_uploads) refused.push_back(displayable_text(line));
  object["refused_uploads"] = std::move(refused);
  object["pairing_error"] = shown_text(status.pairing_error);
  object["open_site_error"] = shown_text(status.open_site_error);
  object["settings_rejection"] = shown_text(status.settings_rejection);
  return object;
}

std::string status_json(const Status& status) { return to_compact_json(status_to_json(status)); }
