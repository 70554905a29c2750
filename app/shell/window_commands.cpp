/*
 * Implements the commands the page can call and the table that finds them by name. Each handler
 * checks the types of its arguments first, then calls into pairing, syncing, settings or the
 * shell, and turns the outcome into JSON or an error text. Commands with nothing to report answer
 * with JSON null. Handlers keep no state of their own: what lasts goes into the app's shared
 * state, which is read and changed through locked calls or snapshots.
 */
#include "shell/window_commands.h"

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "base/path_text.h"
#include "game/game_dirs.h"
#include "game/refresh_game_dirs.h"
#include "shell/link_handlers.h"
#include "state/events.h"
#include "sync/pairing.h"
#include "sync/sync_now.h"
#include "updates/update_check.h"

namespace {

using Result = std::expected<Json, std::string>;

// The wording for arguments the page got wrong; the commands themselves never see them.
std::unexpected<std::string> invalid_argument(std::string_view command, std::string_view name,
                                              std::string_view expected) {
  // The command name is the one the page used, which can differ from the handler's:
  // answer_link_question reports itself as answer_pairing_link.
  return std::unexpected(
      fmt::format("invalid args `{}` for command `{}`: expected {}", name, command, expected));
}

Result get_status(AppContext& app, const Json&) {
  return status_to_json(status_snapshot(app.state));
}

Result pair(AppContext& app, const Json& args) {
  const auto code = args.find("code");
  if (code == args.end() || !code->is_string()) return invalid_argument("pair", "code", "a string");
  // The typed text goes through pair_code_from_window first, so pair_with_code gets that
  // function's result and not the raw input.
  auto paired = pair_with_code(app, pair_code_from_window(code->get<std::string>()));
  if (!paired) return std::unexpected(paired.error());
  return Json(nullptr);
}

Result answer_link_question(AppContext& app, const Json& args) {
  const auto replace = args.find("replace");
  if (replace == args.end() || !replace->is_boolean()) {
    return invalid_argument("answer_pairing_link", "replace", "true or false");
  }
  // The code the question showed; a page that sends none answers whatever waits.
  const auto code = args.find("code");
  // Stays empty when the page sends no code or null, which is different from sending an empty
  // string: that is passed on as a code.
  std::optional<std::string> shown_code;
  if (code != args.end() && !code->is_null()) {
    if (!code->is_string()) {
      return invalid_argument("answer_pairing_link", "code", "a string or null");
    }
    shown_code = code->get<std::string>();
  }
  auto answered = answer_pairing_link(app, replace->get<bool>(), shown_code);
  if (!answered) return std::unexpected(answered.error());
  return Json(nullptr);
}

Result unpair(AppContext& app, const Json&) {
  log_info("the player unpaired");
  unpair_with_message(app, std::string(kUnpairedMessage));
  return Json(nullptr);
}

Result sync_from_window(AppContext& app, const Json&) {
  auto outcome = sync_now(app);
  if (!outcome) return std::unexpected(outcome.error());
  // The page tells "nothing to send" from a cycle that sent files taking no characters.
  Json result = Json::object();
  result["characters"] = outcome->characters;
  result["files_sent"] = outcome->files_sent;
  result["files_found"] = outcome->files_found;
  return result;
}

Result set_game_root(AppContext& app, const Json& args) {
  // A missing path and a null one mean the same: drop the chosen folder and go back to searching.
  // Only a string is checked as a choice.
  const auto path = args.find("path");
  std::optional<std::string> game_root;
  if (path != args.end() && !path->is_null()) {
    if (!path->is_string()) return invalid_argument("set_game_root", "path", "a string or null");
    const std::string chosen = path->get<std::string>();
    // The root is what gets stored, not the folder picked: choosing the _retail_ folder inside
    // World of Warcraft stores World of Warcraft.
    const auto root = normalise_game_root(path_from_text(chosen));
    // Taking a folder without the game would put "not found" in place of the folders in use.
    if (chosen.empty() || game_dirs_of_root(root).empty()) {
      log_info("game folder not taken, no game in it: {}", log_safe(chosen));
      return std::unexpected(fmt::format(
          "World of Warcraft isn't in {}. Choose the folder with Wow.exe in it, or the World of "
          "Warcraft folder above it.",
          chosen));
    }
    game_root = path_text(root);
  }
  log_info("game folder {}", game_root ? "chosen: " + *game_root : "searched for by itself again");
  // The setting is changed before the refresh so that the refresh works from the new choice. A
  // refused folder returns earlier and reaches neither call.
  change_settings(app, [&](Settings& settings) { settings.game_root = game_root; });
  refresh_game_dirs(app);
  return Json(nullptr);
}

Result open_site(AppContext& app, const Json& args) {
  const auto path = args.find("path");
  if (path == args.end() || !path->is_string()) {
    return invalid_argument("open_site", "path", "a string");
  }
  const std::string page = path->get<std::string>();
  // The page is appended directly to the origin, so it must begin with a slash; "journey" would
  // otherwise run on from the host name.
  if (page.empty() || page.front() != '/') return std::unexpected("Not a page on the site");
  // The address is copied out under the lock, and the browser is started after the lock is
  // released, so a slow start does not hold up other users of the state.
  const std::string origin =
      app.state.with_locked([](const AppRecord& record) { return site_url(record.settings); });
  auto opened = app.shell.open_url(origin + page);
  // The failure stays beside the button until a page opens: a page made anew after the window
  // was hidden must still show it.
  std::optional<std::string> failure;
  if (!opened) failure = "Couldn't open the website: " + opened.error();
  // The new value is stored and compared with the old one in one locked step. No error followed by
  // a failure counts as a change, and so does a failure followed by success; the same failure
  // twice, or two successes, does not. The status is sent only on a change, after the lock is
  // released.
  const bool changed = app.state.with_locked([&](AppRecord& record) {
    return std::exchange(record.status.open_site_error, failure) != failure;
  });
  if (changed) emit_status(app.state, app.shell);
  if (!opened) {
    log_warning("{}", *failure);
    // The page gets the bare error as its answer, while the status and the log carry the text with
    // "Couldn't open the website" in front.
    return std::unexpected(opened.error());
  }
  log_info("opened the site's page {}", page);
  return Json(nullptr);
}

Result check_update(AppContext& app, const Json&) {
  auto checked = check_for_update(app);
  if (!checked) return std::unexpected(checked.error());
  return Json(nullptr);
}

// The flag in the middle is runs_as_task. A new command needs a unique name, because the lookup
// stops at the first match, and needs true here if it can block.
constexpr WindowCommand kCommands[] = {
    {"get_status", false, get_status},
    {"pair", true, pair},
    {"unpair", false, unpair},
    {"sync_now", true, sync_from_window},
    // A search can read many Wine prefixes' registries: never on the window's thread.
    {"set_game_root", true, set_game_root},
    {"open_site", false, open_site},
    {"check_update", true, check_update},
    {"answer_pairing_link", true, answer_link_question},
};

}  // namespace

const WindowCommand* find_window_command(std::string_view name) {
  for (const WindowCommand& command : kCommands) {
    // The comparison is exact, including case and spaces. The pointer refers to the constant
    // table, so it stays valid for the life of the program.
    if (command.name == name) return &command;
  }
  return nullptr;
}
