#include "state/settings.h"

#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/path_text.h"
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

  settings.autostart_offered = true;
  if (const auto offered = file.find("autostart_offered"); offered != file.end()) {
    if (!offered->is_boolean()) return std::unexpected("autostart_offered is not a flag");
    settings.autostart_offered = offered->get<bool>();
  }

  if (const auto updating = file.find("updating"); updating != file.end()) {
    if (!updating->is_boolean()) return std::unexpected("updating is not a flag");
    settings.updating = updating->get<bool>();
  }
  return settings;
}

std::filesystem::path rejected_settings_path(const std::filesystem::path& file) {
  auto rejected = file;
  rejected += ".rejected";
  return rejected;
}

LoadedSettings load_settings_noting_rejection(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  // What stands in for a file that cannot be used, with the window's line about it.
  const auto replaced = [&](const std::string& why, bool kept) {
    Settings defaults;
    defaults.autostart_offered = true;
    return LoadedSettings{
        defaults,
        fmt::format("Your settings file couldn't be used ({}), so the app started with "
                    "its defaults. {}",
                    why,
                    kept ? "Your file is kept as " + path_text(rejected_settings_path(*file)) + "."
                         : "It couldn't be kept: see the log.")};
  };
  const auto text = read_whole_file(*file);
  if (!text) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*file, error))) return {};
    // A file too large to take (or one that read badly) may still be the user's work: it is
    // kept, by copy, before the defaults are saved over it.
    const auto rejected = rejected_settings_path(*file);
    std::filesystem::remove(rejected, error);
    const bool kept = std::filesystem::is_regular_file(*file, error) &&
                      std::filesystem::copy_file(*file, rejected, error) && !error;
    log_warning("Couldn't read the settings file {}: {}; using the defaults. {} {}",
                path_text(*file), text.error(), kept ? "Kept it as" : "Couldn't keep it as",
                path_text(rejected));
    return replaced(text.error(), kept);
  }
  auto settings = parse_settings(*text);
  if (!settings) {
    // Kept whole, since a hand-edited file is the user's work and may hold the token.
    const auto rejected = rejected_settings_path(*file);
    const auto kept = write_file_atomically(rejected, *text, FileAccess::owner_only);
    log_warning("Rejected the settings file {} ({}); using the defaults. {} {}{}", path_text(*file),
                settings.error(), kept ? "Kept it as" : "Couldn't keep it as", path_text(rejected),
                kept ? "" : ": " + kept.error());
    return replaced(settings.error(), kept.has_value());
  }
  if (settings->token) settings->token = unprotect_token(*settings->token);
  return {*settings, std::nullopt};
}

Settings load_settings(const std::optional<std::filesystem::path>& file) {
  return load_settings_noting_rejection(file).settings;
}

std::expected<void, std::string> save_settings(const std::optional<std::filesystem::path>& file,
                                               const Settings& settings) {
  if (!file) return {};
  const auto folder = file->parent_path();
  auto saved = create_folders(folder, FileAccess::owner_only);
  if (saved) {
    // The folder may have been made by the user first, with permissions that let others in. The
    // file is private by itself, so a folder that cannot be changed does not stop the save.
    if (auto made_private = make_folder_private(folder); !made_private) {
      log_warning("Couldn't make the settings folder private: {}", made_private.error());
    }
    Settings stored = settings;
    if (stored.token) stored.token = protect_token(*stored.token);
    saved = write_file_atomically(*file, serialise_settings(stored), FileAccess::owner_only);
  }
  if (!saved) log_error("Couldn't save the settings file {}: {}", path_text(*file), saved.error());
  return saved;
}

void remove_stale_settings_temporaries(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  remove_stale_temporaries(*file);
  remove_stale_temporaries(rejected_settings_path(*file));
}
