/*
 * Carries out the start-up steps that need no window: loading settings into the shared state,
 * offering autostart once and deciding whether to show the window. The load comes first, as the
 * offer reads the flag it stored.
 */
#include "shell/startup.h"

#include <algorithm>

#include "state/events.h"

bool load_startup_state(AppContext& app, std::string_view addon_version) {
  // A save killed half-way leaves a temporary copy holding the token; nothing else removes it.
  remove_stale_settings_temporaries(app.settings_file);
  auto [settings, rejection] = load_settings_noting_rejection(app.settings_file);
  const bool just_updated = settings.updating;
  app.state.with_locked([&](AppRecord& record) {
    record.settings = settings;
    record.settings.updating = false;
  });
  fill_startup_status(app.state, addon_version);
  app.state.with_locked([&](AppRecord& record) { record.status.settings_rejection = rejection; });
  if (just_updated) {
    // Only the record's copy was cleared above; this local one still has the flag and is what gets
    // saved.
    settings.updating = false;
    save_and_report_settings(app, settings);
  }
  return just_updated;
}

void offer_autostart_once(AppContext& app) {
  const bool offered = app.state.with_locked(
      [](const AppRecord& record) { return record.settings.autostart_offered; });
  if (offered) return;
  (void)app.shell.enable_autostart();
  // Recorded even when enabling failed, so the next start does not try again.
  change_settings(app, [](Settings& settings) { settings.autostart_offered = true; });
}

bool show_window_at_start(const std::vector<std::string>& arguments, bool just_updated) {
  return !just_updated && std::ranges::find(arguments, "--minimized") == arguments.end();
}
