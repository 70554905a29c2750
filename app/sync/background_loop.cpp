#include "sync/background_loop.h"

#include "game/refresh_game_dirs.h"
#include "site/site_client.h"
#include "sync/sync_cycle.h"

namespace {

// Tells the site the pairing is still in use; a 401 means the site revoked it. Every other
// outcome is dropped: a failed hello is simply tried again after the next interval.
void send_hello(AppContext& app, const std::string& token) {
  const std::string origin =
      app.state.with_locked([](const AppRecord& record) { return site_url(record.settings); });
  Json body = Json::object();
  body["action"] = "hello";
  const auto answer = site_request(app.http, body, origin, token, app.site_timeout);
  if (!answer && answer.error().status == 401) unpair_with_message(app, answer.error().message);
}

}  // namespace

void background_loop(AppContext& app, std::stop_token stop) {
  std::uint32_t pass_count = 0;
  Clock::Monotonic last_hello = app.clock.monotonic_now() - kHelloInterval;

  while (!stop.stop_requested()) {
    if (pass_count != 0 && pass_count % kRefreshPeriod == 0) refresh_game_dirs(app);

    (void)run_sync(app, /*forced=*/false);

    const auto token =
        app.state.with_locked([](const AppRecord& record) { return record.settings.token; });
    const auto since_hello =
        std::chrono::duration_cast<std::chrono::seconds>(app.clock.monotonic_now() - last_hello);
    if (token && since_hello >= kHelloInterval) {
      send_hello(app, *token);
      last_hello = app.clock.monotonic_now();
    }

    ++pass_count;  // wraps after 2^32 passes, some 1,300 years
    if (!app.clock.sleep_for(kPassInterval, stop)) return;
  }
}
