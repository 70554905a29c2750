#include "state/events.h"

#include "base/json.h"
#include "state/shipped_settings.h"
#include "state/site_settings.h"

void fill_startup_status(const AppState& state, std::string_view addon_version) {
  state.with_locked([&](AppRecord& record) {
    Status status;
    status.paired = record.settings.token.has_value();
    status.site = site_url(record.settings);
    status.game_root = record.settings.game_root;
    status.addon_version = std::string(addon_version);
    status.app_version = std::string(shipped::kVersion);
    record.status = std::move(status);
  });
}

void emit_status(const AppState& state, Shell& shell) {
  shell.emit("status", status_json(status_snapshot(state)));
  shell.status_changed();
}

void emit_paired(Shell& shell, const std::optional<std::string>& failure) {
  shell.emit("paired", to_compact_json(failure ? Json(*failure) : Json(nullptr)));
}
