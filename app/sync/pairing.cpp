#include "sync/pairing.h"

#include <algorithm>
#include <string_view>

#include "base/log.h"
#include "base/unicode_text.h"
#include "site/site_client.h"
#include "state/events.h"
#include "sync/sync_cycle.h"

namespace {

// Keeps why a pairing failed in the status, where the window shows it beside the pairing until
// the next attempt: a link's failure happens while the window may be closed, and a page made
// anew after a hide must still show it.
std::unexpected<std::string> pairing_failed(AppContext& app, std::string message) {
  app.state.with_locked([&](AppRecord& record) {
    record.status.pairing_error =
        record.status.paired ? message + " " + std::string(kPairingKept) : message;
  });
  emit_status(app.state, app.shell);
  return std::unexpected(std::move(message));
}

// The token goes into a header of every later request as it is: anything but visible ASCII (a line
// break, a NUL, a space, a byte above 0x7E) could end the header early or add one of its own.
bool usable_as_header_value(std::string_view token) {
  return std::ranges::all_of(token, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

// Claims the code and stores the token the site hands out, while this claim is the one running.
std::expected<void, std::string> claim_and_store(AppContext& app, std::string code) {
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
                log_safe(answer.error().message));
    return pairing_failed(app, answer.error().message);
  }

  const Json& reply = *answer;
  const auto token = reply.is_object() ? reply.find("token") : reply.end();
  if (!reply.is_object() || token == reply.end() || !token->is_string()) {
    log_warning("pairing with {} failed: the answer held no token", origin);
    return pairing_failed(app, "The site didn't send a token");
  }
  if (!usable_as_header_value(token->get_ref<const std::string&>())) {
    log_warning("pairing with {} failed: the token held characters no header may carry", origin);
    return pairing_failed(app, "The site sent a token this app can't use");
  }
  log_info("paired with {}", origin);

  const Settings copy = app.state.with_locked([&](AppRecord& record) {
    record.settings.token = token->get<std::string>();
    ++record.pairings_made;
    record.status.paired = true;
    record.status.last_error.reset();
    // The new account has none of the files: whatever was sent, set back or on its way under
    // the old token counts no more.
    record.uploaded_file_times.clear();
    record.upload_setbacks.clear();
    record.upload_attempts.clear();
    record.status.refused_uploads.clear();
    return record.settings;
  });
  save_and_report_settings(app, copy);
  emit_status(app.state, app.shell);
  return {};
}

}  // namespace

std::expected<void, std::string> pair_with_code(AppContext& app, std::string code,
                                                ClaimTurn turn) {
  const bool first = app.state.with_locked([&](AppRecord& record) {
    if (turn == ClaimTurn::take && record.claim_running) return false;
    record.claim_running = true;
    record.status.pairing_error.reset();
    return true;
  });
  // Two claims at once would leave whichever answers last as the pairing, unasked.
  if (!first) return std::unexpected(std::string(kClaimRunning));
  auto claimed = claim_and_store(app, std::move(code));
  app.state.with_locked([](AppRecord& record) { record.claim_running = false; });
  if (!claimed) return claimed;

  (void)run_sync(app, /*forced=*/true);
  return {};
}

std::string pair_code_from_window(std::string_view code) {
  return std::string(trim_white_space(code));
}
