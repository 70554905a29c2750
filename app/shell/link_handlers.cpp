#include "shell/link_handlers.h"

#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "base/task_runner.h"
#include "shell/link_rules.h"
#include "state/events.h"
#include "sync/pairing.h"

namespace {

bool is_code_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string code_as_shown(std::string_view code) {
  std::string shown;
  std::size_t kept = 0;
  for (const char c : code) {
    if (!is_code_character(c)) continue;
    if (kept != 0 && kept % 4 == 0) shown += ' ';
    shown += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    ++kept;
  }
  return shown;
}

void handle_link(AppContext& app, std::string_view link) {
  auto code = pairing_code_from_link(link);
  if (!code || code_as_shown(*code).empty()) {
    // The link itself stays out of the log: it may carry a code meant for someone's account.
    log_info("a link that holds no pairing code was ignored");
    return;
  }
  app.shell.show_main_window();
  // Any web page can get the browser to open a link, so one must not move a player's characters
  // to someone else's account unasked; nor may a link that comes while a pairing is on its way
  // take that pairing's place.
  const bool asks = app.state.with_locked([&](AppRecord& record) {
    if (!record.status.paired && !record.claim_running) {
      // The turn is taken now, not when the task starts: a link right behind this one asks.
      record.claim_running = true;
      return false;
    }
    record.pairing_link_code = *code;
    record.status.pairing_link_waiting = true;
    record.status.pairing_link_code = code_as_shown(*code);
    return true;
  });
  if (asks) {
    log_info("a pairing link arrived while paired or pairing; waiting for the player's answer");
    emit_status(app.state, app.shell);
    return;
  }
  const bool started = app.tasks.spawn([&app, code = std::move(*code)](std::stop_token) {
    const auto paired = pair_with_code(app, code, ClaimTurn::reserved);
    emit_paired(app.shell, paired ? std::nullopt : std::optional<std::string>(paired.error()));
  });
  if (!started) {
    app.state.with_locked([](AppRecord& record) { record.claim_running = false; });
    log_warning("a pairing link could not be followed: too much was under way");
    emit_paired(app.shell, std::string(kTooBusy));
  }
}

std::expected<void, std::string> answer_pairing_link(AppContext& app, bool replace,
                                                    const std::optional<std::string>& shown_code) {
  bool changed = false;
  bool busy = false;
  const auto code = app.state.with_locked([&](AppRecord& record) -> std::optional<std::string> {
    // The question stays until the pairing on its way has ended.
    busy = replace && record.claim_running;
    if (busy) return std::nullopt;
    // A later link changed the question after the player read it: the answer was about another
    // code, so the new question stays open for its own answer.
    changed = shown_code && record.status.pairing_link_code &&
              *shown_code != *record.status.pairing_link_code;
    if (changed) return std::nullopt;
    record.status.pairing_link_waiting = false;
    record.status.pairing_link_code.reset();
    return std::exchange(record.pairing_link_code, std::nullopt);
  });
  if (changed) {
    log_info("an answer came for a pairing link that a later link had replaced");
    return std::unexpected(std::string(kQuestionChanged));
  }
  if (busy) return std::unexpected(std::string(kClaimRunning));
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
  // The start at logon while a copy already runs leaves the window as it is; a link shows it
  // all the same (handle_link).
  if (std::ranges::find(arguments, "--minimized") == arguments.end()) app.shell.show_main_window();
  if (notified) return;
  if (const auto link = first_scheme_prefixed_argument(arguments)) handle_link(app, *link);
}
