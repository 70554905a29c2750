#pragma once

// The one shared record of the running program, under the program's one lock. Reach it only
// through with_locked: lock, copy out or change, unlock. Never emit, save, read a file, scan a
// folder or touch the network inside the callback.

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

struct AppRecord {
  Status status;
  Settings settings;
  UploadedFileTimes uploaded_file_times;
  // The message shown for a failed settings save, while saves keep failing.
  std::optional<std::string> settings_save_failure;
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
