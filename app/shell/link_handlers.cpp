#include "shell/link_handlers.h"

#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "shell/link_rules.h"
#include "state/events.h"
#include "sync/pairing.h"

void handle_link(AppContext& app, std::string_view link) {
  auto code = pairing_code_from_link(link);
  if (!code) {
    // The link itself stays out of the log: it may carry a code meant for someone's account.
    log_info("a link that holds no pairing code was ignored");
    return;
  }
  app.shell.show_main_window();
  // Any web page can get the browser to open a link, so one must not move a player's characters
  // to someone else's account unasked.
  const bool asks = app.state.with_locked([&](AppRecord& record) {
    if (!record.status.paired) return false;
    record.pairing_link_code = *code;
    record.status.pairing_link_waiting = true;
    return true;
  });
  if (asks) {
    log_info("a pairing link arrived while paired; waiting for the player's answer");
    emit_status(app.state, app.shell);
    return;
  }
  app.tasks.spawn([&app, code = std::move(*code)](std::stop_token) {
    const auto paired = pair_with_code(app, code);
    emit_paired(app.shell, paired ? std::nullopt : std::optional<std::string>(paired.error()));
  });
}

std::expected<void, std::string> answer_pairing_link(AppContext& app, bool replace) {
  const auto code = app.state.with_locked([](AppRecord& record) {
    record.status.pairing_link_waiting = false;
    return std::exchange(record.pairing_link_code, std::nullopt);
  });
  if (!code) return {};
  log_info("the player chose to {} the pairing for a link", replace ? "replace" : "keep");
  // Pairing sends the new status either way, which takes the question away.
  if (replace) return pair_with_code(app, *code);
  emit_status(app.state, app.shell);
  return {};
}

void handle_open_url(AppContext& app, std::string_view payload) {
  const auto links = links_from_open_url_payload(payload);
  if (!links) return;
  for (const auto& link : *links) handle_link(app, link);
}

void handle_startup_links(AppContext& app, std::span<const std::string> arguments) {
  if (const auto link = scheme_link_from_arguments(arguments)) handle_link(app, *link);
}

void handle_second_launch(AppContext& app, std::span<const std::string> arguments) {
  // A link given as the only argument arrives through the open-url notification; the argument
  // scan below would find the same link again, and one link must pair only once.
  const auto notified = scheme_link_from_arguments(arguments);
  if (notified) handle_open_url(app, to_compact_json(Json::array({*notified})));
  app.shell.show_main_window();
  if (notified) return;
  if (const auto link = first_scheme_prefixed_argument(arguments)) handle_link(app, *link);
}
