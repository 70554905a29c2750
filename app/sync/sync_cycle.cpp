#include "sync/sync_cycle.h"

#include <fmt/format.h>

#include <limits>
#include <system_error>

#include "game/saved_files.h"
#include "site/site_client.h"
#include "state/events.h"

namespace {

// The member "characters" when it is a non-negative integer; anything else counts 0.
std::uint64_t characters_of(const Json& answer) {
  if (!answer.is_object()) return 0;
  const auto characters = answer.find("characters");
  if (characters == answer.end() || !characters->is_number_unsigned()) return 0;
  return characters->get<std::uint64_t>();
}

std::uint64_t add_saturating(std::uint64_t total, std::uint64_t more) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
  return more > room ? std::numeric_limits<std::uint64_t>::max() : total + more;
}

}  // namespace

std::string sync_result_line(std::uint64_t total) {
  return fmt::format("Sent {} character{}", total, total == 1 ? "" : "s");
}

std::expected<std::uint64_t, std::string> run_sync(AppContext& app, bool forced) {
  const auto [settings, game_dirs] = app.state.with_locked([](const AppRecord& record) {
    return std::pair{record.settings, record.status.game_dirs};
  });
  if (!settings.token) return 0;

  const std::string origin = site_url(settings);
  std::uint64_t total = 0;
  for (const GameDir& dir : game_dirs) {
    for (const auto& file : saved_files(dir.path)) {
      std::error_code error;
      const auto written_at = std::filesystem::last_write_time(file, error);
      if (error) continue;
      const bool unchanged = app.state.with_locked([&](const AppRecord& record) {
        const auto recorded = record.uploaded_file_times.find(file);
        return recorded != record.uploaded_file_times.end() && recorded->second == written_at;
      });
      if (unchanged && !forced) continue;

      auto text = read_saved_file(file);
      if (!text) continue;

      std::expected<Json, SiteError> answer;
      {
        // The body owns the file's text (moved, not copied) and is gone right after the request,
        // so a large file is held about twice at most: as text and as the request's JSON.
        Json body = Json::object();
        body["action"] = "upload";
        body["lua"] = std::move(*text);
        answer = site_request(app.http, body, origin, settings.token, app.site_timeout);
      }
      if (!answer) {
        if (answer.error().status == 401) {
          unpair_with_message(app, answer.error().message);
        } else {
          app.state.with_locked(
              [&](AppRecord& record) { record.status.last_error = answer.error().message; });
          emit_status(app.state, app.shell);
        }
        return std::unexpected(answer.error().message);
      }

      total = add_saturating(total, characters_of(*answer));
      app.state.with_locked(
          [&](AppRecord& record) { record.uploaded_file_times[file] = written_at; });
    }
  }

  if (total != 0 || forced) {
    const std::uint64_t now = app.clock.now_secs();
    app.state.with_locked([&](AppRecord& record) {
      record.status.last_sync = sync_result_line(total);
      record.status.last_sync_at = now;
      record.status.last_error.reset();
    });
    emit_status(app.state, app.shell);
  }
  return total;
}

void unpair_with_message(AppContext& app, std::string message) {
  const Settings copy = app.state.with_locked([&](AppRecord& record) {
    record.settings.token.reset();
    record.status.paired = false;
    record.status.last_error = std::move(message);
    return record.settings;
  });
  save_settings(app.settings_file, copy);
  emit_status(app.state, app.shell);
}
