#include "shell/tray_menu.h"

#include "base/log.h"
#include "base/task_runner.h"
#include "state/events.h"
#include "sync/sync_now.h"
#include "updates/update_check.h"

namespace {

// The window's button is greyed out while unpaired and the tray's item follows it; a choice made
// as the pairing went still gets an answer.
constexpr std::string_view kNotPaired =
    "Not paired yet: open Tolmarin Dezezaviv and type the code the website shows.";
constexpr std::string_view kAlreadyOnTheirWay =
    "Your saved files are already on their way to the website.";
constexpr std::string_view kNothingFound =
    "Nothing to send: no saved file was found. Play, then log out or type /reload.";

std::string sync_outcome_text(AppContext& app) {
  const bool paired = status_snapshot(app.state).paired;
  if (!paired) return std::string(kNotPaired);
  const auto outcome = sync_now(app);
  if (!outcome) return outcome.error();
  if (outcome->files_found == 0) return std::string(kNothingFound);
  // A file that could not go is named in the status, which the window also shows.
  const Status status = status_snapshot(app.state);
  if (!status.refused_uploads.empty()) return status.refused_uploads.front();
  if (outcome->files_sent < outcome->files_found && status.last_error) return *status.last_error;
  // Another cycle (the loop's, or one started a moment earlier) has them on their way.
  if (outcome->files_sent == 0) return std::string(kAlreadyOnTheirWay);
  return sync_result_line(*outcome);
}

std::string update_outcome_text(AppContext& app) {
  // The window, when open, shows the check under way in place of an older outcome.
  set_update_status(app, "Checking for updates\u2026");
  check_and_report_update(app);
  return status_snapshot(app.state).update.value_or("");
}

}  // namespace

void handle_tray_choice(AppContext& app, std::string_view id) {
  if (id == "open") {
    app.shell.show_main_window();
  } else if (id == "sync") {
    if (!app.tasks.spawn([&app](std::stop_token) { app.shell.notify(sync_outcome_text(app)); })) {
      app.shell.notify(std::string(kTooBusy));
    }
  } else if (id == "update") {
    if (!app.tasks.spawn([&app](std::stop_token) { app.shell.notify(update_outcome_text(app)); })) {
      app.shell.notify(std::string(kTooBusy));
    }
  } else if (id == "quit") {
    log_info("quit from the tray");
    app.shell.exit(0);
  }
}
