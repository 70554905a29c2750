#include "state/settings.h"

#include "base/file_io.h"
#include "base/json.h"
#include "state/token_protection.h"

namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// A text member that may be missing or null (both mean absent); any other type rejects the file.
bool read_optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return true;
  if (!member->is_string()) return false;
  out = member->get<std::string>();
  return true;
}

}  // namespace

std::string serialise_settings(const Settings& settings) {
  Json file = Json::object();
  file["token"] = optional_text(settings.token);
  file["site"] = optional_text(settings.site);
  file["game_root"] = optional_text(settings.game_root);
  file["autostart_offered"] = settings.autostart_offered;
  file["updating"] = settings.updating;
  return to_pretty_json(file);
}

std::expected<Settings, std::string> parse_settings(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& file = *parsed;
  if (!file.is_object()) return std::unexpected("not a JSON object");

  Settings settings;
  if (!read_optional_text(file, "token", settings.token) ||
      !read_optional_text(file, "site", settings.site) ||
      !read_optional_text(file, "game_root", settings.game_root)) {
    return std::unexpected("a text setting has the wrong type");
  }

  const auto autostart_offered = file.find("autostart_offered");
  if (autostart_offered == file.end()) return std::unexpected("autostart_offered is missing");
  if (!autostart_offered->is_boolean()) return std::unexpected("autostart_offered is not a flag");
  settings.autostart_offered = autostart_offered->get<bool>();

  if (const auto updating = file.find("updating"); updating != file.end()) {
    if (!updating->is_boolean()) return std::unexpected("updating is not a flag");
    settings.updating = updating->get<bool>();
  }
  return settings;
}

Settings load_settings(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  const auto text = read_whole_file(*file);
  if (!text) return {};
  auto settings = parse_settings(*text);
  if (!settings) return {};
  if (settings->token) settings->token = unprotect_token(*settings->token);
  return *settings;
}

void save_settings(const std::optional<std::filesystem::path>& file, const Settings& settings) {
  if (!file) return;
  if (!create_folders(file->parent_path(), FileAccess::owner_only)) return;
  Settings stored = settings;
  if (stored.token) stored.token = protect_token(*stored.token);
  (void)write_file_atomically(*file, serialise_settings(stored), FileAccess::owner_only);
}
