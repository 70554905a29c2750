#pragma once

// Everything the window shows, as one record, and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "state/game_dir.h"

struct Status {
  bool paired = false;
  std::string site;
  std::vector<GameDir> game_dirs;
  // The game folder the player chose; none while the program finds the folders by itself.
  std::optional<std::string> game_root;
  std::optional<std::string> last_sync;
  std::optional<std::uint64_t> last_sync_at;
  std::optional<std::string> last_error;
  // One line for each saved file the site refused as it is now: whose it is and why.
  std::vector<std::string> refused_uploads;
  std::string addon_version;
  std::string app_version;
  std::optional<std::string> update;
  std::optional<std::uint64_t> update_at;
  // A pairing link arrived while paired: the window asks whether it may replace the pairing.
  bool pairing_link_waiting = false;
  // The waiting link's code as the site shows it, so the player sees what a "Replace" pairs with.
  std::optional<std::string> pairing_link_code;
  // Why the latest pairing attempt failed, shown beside the pairing until the next attempt.
  std::optional<std::string> pairing_error;
  // Why the site's page could not be opened, shown beside its button until it opens.
  std::optional<std::string> open_site_error;
  // Why the settings file could not be used at this start, and where it was kept.
  std::optional<std::string> settings_rejection;

  bool operator==(const Status&) const = default;
};

Json status_to_json(const Status& status);

// The compact text the window receives, both as the "status" event and from get_status.
std::string status_json(const Status& status);
