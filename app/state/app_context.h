#pragma once

// What every command, handler and task is handed: the shared state and the seams to the outside.
// The seams outlive every task (they belong to main or to the test), so plain references do.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/http_client.h"
#include "base/task_runner.h"
#include "state/app_state.h"
#include "state/shell.h"
#include "state/site_settings.h"

struct InstallRootSource;  // game/install_roots.h

struct AppContext {
  AppState state;
  Shell& shell;
  HttpClient& http;
  Clock& clock;
  TaskRunner& tasks;
  // Where config.json lives; none when the folder cannot be resolved (nothing is then saved).
  std::optional<std::filesystem::path> settings_file;
  // The site's request limit; tests shorten it.
  std::chrono::milliseconds site_timeout = kSiteTimeout;
  // Where game folders are looked for; unset, the system's own places (system_install_roots).
  // Tests give their own, so that nothing on the machine running them is searched or written.
  std::function<std::vector<InstallRootSource>()> install_roots = {};
};

// Saves a copy of the settings taken under the lock (call it after releasing the lock). A failed
// save is logged each time and shown in the window once, until a save succeeds again and takes
// its message away; the next change saves everything again.
void save_and_report_settings(AppContext& app, const Settings& copy);

// Lock, apply `change` to the settings, copy them, unlock, and save the copy.
template <typename Change>
void change_settings(AppContext& app, Change&& change) {
  const Settings copy = app.state.with_locked([&](AppRecord& record) {
    change(record.settings);
    return record.settings;
  });
  save_and_report_settings(app, copy);
}
