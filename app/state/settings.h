#pragma once

// The five settings that outlive the process, and their file "config.json".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct Settings {
  std::optional<std::string> token;      // present exactly when paired
  std::optional<std::string> site;       // an origin to use instead of the built-in one
  std::optional<std::string> game_root;  // the game folder the user chose
  bool autostart_offered = false;
  bool updating = false;

  bool operator==(const Settings&) const = default;
};

// The file's text for `settings`: pretty-printed, all five keys in order, absent texts as null.
std::string serialise_settings(const Settings& settings);

// The settings in a file's text, or why the text was rejected. A key that is missing takes its
// default, except `autostart_offered`, which only a file edited by hand can lack: it counts as
// offered, so editing the file never switches autostart on again.
std::expected<Settings, std::string> parse_settings(std::string_view text);

// Where config.json lives for this user; none when the folder cannot be resolved.
std::optional<std::filesystem::path> settings_file_path();

// Where a rejected config.json is kept: beside it, as config.json.rejected.
std::filesystem::path rejected_settings_path(const std::filesystem::path& file);

struct LoadedSettings {
  Settings settings;
  // For the window, when a file was there but could not be used: why, and where it was kept.
  std::optional<std::string> rejection;
};

// The saved settings, or the defaults when there is no file, it cannot be read or is rejected.
// A rejected file is kept (the last one only) at rejected_settings_path before anything can
// overwrite it; the log says why it was rejected. The defaults taken in its place count autostart
// as offered: the program wrote that file, so it already made the offer the player may have
// declined since.
LoadedSettings load_settings_noting_rejection(const std::optional<std::filesystem::path>& file);

// The same, for callers that have no window to tell.
Settings load_settings(const std::optional<std::filesystem::path>& file);

// Writes the whole file, replacing it atomically, and makes its folder private. On failure the
// old file is intact, the change stays in memory for this run and the reason is logged and
// returned; every save writes all the settings, so the next one tries again. Without a path
// there is nothing to save. Always pass a copy taken under the lock, after releasing it.
std::expected<void, std::string> save_settings(const std::optional<std::filesystem::path>& file,
                                               const Settings& settings);

// Removes the temporary files a save ended by a crash or kill left beside the file (they may hold
// the token). Start-up calls it before the first save.
void remove_stale_settings_temporaries(const std::optional<std::filesystem::path>& file);
