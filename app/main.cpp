// Tolmarin Dezezaviv: the tray companion that links World of Warcraft folders to the site.
//
// This build carries the portable core only: it reads the settings, fills the shared state the
// window will show, and waits until it is told to stop. The desktop shell (window, tray, links)
// plugs in here.

#include <csignal>
#include <cstdio>
#include <exception>

#include <unistd.h>

#include "state/app_state.h"
#include "state/events.h"
#include "state/settings.h"

namespace {

volatile std::sig_atomic_t g_stop_requested = 0;

void request_stop(int) { g_stop_requested = 1; }

}  // namespace

int main() {
  try {
    AppState state;
    const auto settings_file = settings_file_path();
    Settings settings = load_settings(settings_file);
    if (settings.updating) {
      settings.updating = false;
      save_settings(settings_file, settings);
    }
    state.with_locked([&](AppRecord& record) { record.settings = settings; });
    fill_startup_status(state, "");

    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    while (!g_stop_requested) pause();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running Tolmarin Dezezaviv: %s\n", error.what());
    return 1;
  }
}
