#include "state/app_state.h"

Settings settings_snapshot(const AppState& state) {
  return state.with_locked([](const AppRecord& record) { return record.settings; });
}

Status status_snapshot(const AppState& state) {
  return state.with_locked([](const AppRecord& record) { return record.status; });
}
