/*
 * Trades a code for a token at the site, stores the token in the shared record, then saves the
 * settings, emits the status and runs a sync. A failed claim returns its message before the record
 * is touched.
 */
#include "site/pairing.h"

#include "base/log.h"
#include "base/unicode_text.h"
#include "site/site_client.h"
#include "state/events.h"
#include "sync/sync_cycle.h"

std::expected<void, std::string> pair_with_code(AppContext& app, std::string code) {
  const std::string origin =
      app.state.with_locked([](const AppRecord& record) { return site_url(record.settings); });

  Json claim = Json::object();
  claim["action"] = "claim";
  claim["pairCode"] = std::move(code);
  // The claim never carries a token, paired or not: the code alone identifies the user.
  const auto answer =
      site_request(app.http, std::move(claim), origin, std::nullopt, app.site_timeout);
  if (!answer) {
    log_warning("pairing with {} failed (status {}): {}", origin, answer.error().status,
                answer.error().message);
    return std::unexpected(answer.error().message);
  }

  const Json& reply = *answer;
  const auto token = reply.is_object() ? reply.find("token") : reply.end();
  if (!reply.is_object() || token == reply.end() || !token->is_string()) {
    log_warning("pairing with {} failed: the answer held no token", origin);
    return std::unexpected("The site didn't send a token");
  }
  log_info("paired with {}", origin);

  // The token, the paired status and the cleared upload records change under one lock, so no other
  // holder of it sees the new token beside old upload records. The returned copy lets the settings
  // be saved after the lock is released.
  const Settings copy = app.state.with_locked([&](AppRecord& record) {
    record.settings.token = token->get<std::string>();
    record.status.paired = true;
    record.status.last_error.reset();
    record.uploaded_file_times.clear();
    record.upload_setbacks.clear();
    return record.settings;
  });
  save_and_report_settings(app, copy);
  emit_status(app.state, app.shell);

  (void)run_sync(app, /*forced=*/true);
  // Pairing has succeeded even if the sync just run did not, so its result is dropped.
  return {};
}

std::string pair_code_from_window(std::string_view code) {
  return std::string(trim_white_space(code));
}
