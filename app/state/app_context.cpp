#include "state/app_context.h"

#include <fmt/format.h>

#include "state/events.h"

void save_and_report_settings(AppContext& app, const Settings& copy) {
  const auto saved = save_settings(app.settings_file, copy);
  const bool changed = app.state.with_locked([&](AppRecord& record) {
    if (!saved) {
      if (record.settings_save_failure) return false;
      record.settings_save_failure = fmt::format(
          "Couldn't save the settings ({}); the change lasts until Tolmarin Dezezaviv quits",
          saved.error());
      record.status.last_error = record.settings_save_failure;
      return true;
    }
    if (!record.settings_save_failure) return false;
    const bool shown = record.status.last_error == record.settings_save_failure;
    if (shown) record.status.last_error.reset();
    record.settings_save_failure.reset();
    return shown;
  });
  if (changed) emit_status(app.state, app.shell);
}
