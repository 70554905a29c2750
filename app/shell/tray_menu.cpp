#include "shell/tray_menu.h"

#include "base/log.h"
#include "sync/sync_cycle.h"
#include "updates/update_check.h"

void handle_tray_choice(AppContext& app, std::string_view id) {
  if (id == "open") {
    app.shell.show_main_window();
  } else if (id == "sync") {
    app.tasks.spawn([&app](std::stop_token) { (void)run_sync(app, /*forced=*/true); });
  } else if (id == "update") {
    app.tasks.spawn([&app](std::stop_token) { check_and_report_update(app); });
  } else if (id == "quit") {
    log_info("quit from the tray");
    app.shell.exit(0);
  }
}
