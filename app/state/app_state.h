#pragma once

// The one shared record of the running program, under the program's one lock. Reach it only
// through with_locked: lock, copy out or change, unlock. Never emit, save, read a file, scan a
// folder or touch the network inside the callback.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "state/settings.h"
#include "state/status.h"

// For each saved file, its last-write time at its last successful upload. Never written to disk.
using UploadedFileTimes = std::map<std::filesystem::path, std::filesystem::file_time_type>;

// For each saved file whose last upload failed, what decides when it is sent again. Never written
// to disk; a change of the file, a success or a forced sync removes its entry.
struct UploadSetback {
  std::filesystem::file_time_type written_at;  // the file's last-write time when it failed
  std::string message;                         // the failure, which the status keeps showing
  bool refused = false;    // the site refused this content: wait for a change or a forced sync
  unsigned failures = 0;   // failures in a row that may pass by themselves
  std::chrono::steady_clock::time_point retry_at;
};
using UploadSetbacks = std::map<std::filesystem::path, UploadSetback>;

// For each saved file, the latest upload a cycle began: cycles run side by side (the loop's, the
// player's "Sync now", pairing's), and none sends what another has on its way or sent after it
// began. Never written to disk.
struct UploadAttempt {
  std::filesystem::file_time_type written_at;  // the file's last-write time when it was read
  std::uint64_t cycle = 0;                     // the number of the cycle that began it
  std::uint64_t pairing = 0;                   // the pairing it was sent for
  bool on_its_way = true;
};
using UploadAttempts = std::map<std::filesystem::path, UploadAttempt>;

struct AppRecord {
  Status status;
  Settings settings;
  UploadedFileTimes uploaded_file_times;
  UploadSetbacks upload_setbacks;
  UploadAttempts upload_attempts;
  // When the latest saved file a cycle found still being written will have settled: the
  // background loop comes back to it then.
  std::optional<std::chrono::steady_clock::time_point> unsettled_file_due;
  // Cycles begun since the program started, which numbers each one.
  std::uint64_t sync_cycles_begun = 0;
  // Pairings made since the program started: what went for an earlier one carries nothing now.
  std::uint64_t pairings_made = 0;
  // The message shown for a failed settings save, while saves keep failing.
  std::optional<std::string> settings_save_failure;
  // The code of the latest pairing link that arrived while paired, until the player answers.
  std::optional<std::string> pairing_link_code;
  // A claim is on its way to the site: one runs at a time, and a link meanwhile asks first.
  bool claim_running = false;
  // An update check is running: another one meanwhile leaves it to finish.
  bool update_check_running = false;
};

class AppState {
 public:
  AppState() : m_shared(std::make_shared<Shared>()) {}

  // Copies share the same record: tasks keep their own handle for as long as they run.
  template <typename Fn>
  decltype(auto) with_locked(Fn&& fn) const {
    std::scoped_lock lock(m_shared->mutex);
    return std::forward<Fn>(fn)(m_shared->record);
  }

 private:
  struct Shared {
    std::mutex mutex;
    AppRecord record;
  };
  std::shared_ptr<Shared> m_shared;
};

// Shorthands for the two copies most callers need.
Settings settings_snapshot(const AppState& state);
Status status_snapshot(const AppState& state);
