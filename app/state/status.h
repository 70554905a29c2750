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
  std::optional<std::string> last_sync;
  std::optional<std::uint64_t> last_sync_at;
  std::optional<std::string> last_error;
  std::string addon_version;
  std::string app_version;
  std::optional<std::string> update;
  std::optional<std::uint64_t> update_at;
  // A pairing link arrived while paired: the window asks whether it may replace the pairing.
  bool pairing_link_waiting = false;

  bool operator==(const Status&) const = default;
};

Json status_to_json(const Status& status);

// The compact text the window receives, both as the "status" event and from get_status.
std::string status_json(const Status& status);
