#include "sync/sync_cycle.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>
#include <tuple>
#include <system_error>

#include "base/json.h"
#include "base/log.h"
#include "base/path_text.h"
#include "game/saved_files.h"
#include "site/site_client.h"
#include "state/events.h"
#include "sync/saved_file_writes.h"

namespace {

constexpr std::chrono::seconds kFirstRetryDelay{10};
constexpr std::chrono::seconds kLongestRetryDelay{600};
// The largest request body an upload makes. Escaped for the request, a saved file of control
// bytes would be six times its size; one of text grows by a few percent.
constexpr std::size_t kUploadBodyLimit = 2 * kSavedFileLimit;
constexpr std::string_view kUnknownAnswer = "The site's answer wasn't one this app understands";

// The member "characters" of the site's answer to an upload; none when the answer is not the
// site's (a web page, an empty body, some other object): such an answer says nothing arrived.
std::optional<std::uint64_t> characters_of(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto characters = answer.find("characters");
  if (characters == answer.end() || !characters->is_number_unsigned()) return std::nullopt;
  return characters->get<std::uint64_t>();
}

// Sends one saved file's text; the characters the site took, or why it did not take them.
std::expected<std::uint64_t, SiteError> upload_saved_file(AppContext& app, std::string_view text,
                                                          const std::string& origin,
                                                          const std::optional<std::string>& token) {
  const auto answer = site_upload(app.http, text, origin, token, app.site_timeout);
  if (!answer) return std::unexpected(answer.error());
  const auto characters = characters_of(*answer);
  if (!characters) {
    log_warning("the site's answer to an upload held no count of characters: {}",
                log_safe(to_compact_json(*answer)));
    return std::unexpected(SiteError{200, std::string(kUnknownAnswer)});
  }
  return *characters;
}

// The saved file's text, if it can be sent.
std::expected<std::string, std::string> read_for_upload(const std::filesystem::path& game_dir,
                                                        const std::filesystem::path& file) {
  auto text = read_saved_file(game_dir, file);
  if (text && compact_json_string_size(*text) > kUploadBodyLimit) {
    return std::unexpected("it is too large to send");
  }
  return text;
}

std::uint64_t add_saturating(std::uint64_t total, std::uint64_t more) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
  return more > room ? std::numeric_limits<std::uint64_t>::max() : total + more;
}

// How long until a file last written at `written_at` has settled: none once a second has passed
// without a write. Some setups have the game write a file in place, and a file read meanwhile is
// cut off. A last-write time ahead of the clock says nothing either way.
std::chrono::nanoseconds time_to_settle(const Clock& clock,
                                        std::filesystem::file_time_type written_at) {
  const auto since_written = clock.file_time_now() - written_at;
  if (since_written < std::chrono::nanoseconds(0) || since_written >= kSettleAfterLastWrite) {
    return std::chrono::nanoseconds(0);
  }
  return kSettleAfterLastWrite - since_written;
}

// Whether `file` is still as it was when its last-write time was taken and `bytes_read` read.
bool unchanged_since(const std::filesystem::path& file, std::filesystem::file_time_type written_at,
                     std::size_t bytes_read) {
  std::error_code error;
  const auto now_written_at = std::filesystem::last_write_time(file, error);
  if (error || now_written_at != written_at) return false;
  const auto size = std::filesystem::file_size(file, error);
  return !error && size == bytes_read;
}

// Has the background loop come back at `due` for a file still being written.
void come_back_at(AppState& state, Clock::Monotonic now, Clock::Monotonic due) {
  state.with_locked([&](AppRecord& record) {
    auto& next = record.unsettled_file_due;
    if (!next || *next <= now || due < *next) next = due;
  });
}

// A 4xx says the site will not take this content whatever the moment, except for these: the
// token (401, handled apart), a request that took too long (408) and too many requests (429).
bool refused_until_changed(std::uint16_t status) {
  return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
}

enum class Decision { send, skip_sent, skip_set_back, skip_carried };

// Whether to send `file` now, under the lock. A setback made for an earlier state of the file,
// or met by a forced cycle, is dropped: the new attempt starts the count afresh. What another
// cycle has on its way, or sent after this cycle began, is not sent again.
Decision decide(AppRecord& record, const std::filesystem::path& file,
                std::filesystem::file_time_type written_at, bool forced, std::uint64_t cycle,
                Clock::Monotonic now) {
  const auto attempt = record.upload_attempts.find(file);
  if (attempt != record.upload_attempts.end() && attempt->second.written_at == written_at &&
      attempt->second.pairing == record.pairings_made &&
      (attempt->second.on_its_way || (forced && attempt->second.cycle > cycle))) {
    return Decision::skip_carried;
  }
  const auto recorded = record.uploaded_file_times.find(file);
  if (!forced && recorded != record.uploaded_file_times.end() && recorded->second == written_at) {
    return Decision::skip_sent;
  }
  const auto setback = record.upload_setbacks.find(file);
  if (setback == record.upload_setbacks.end()) return Decision::send;
  if (forced || setback->second.written_at != written_at) {
    record.upload_setbacks.erase(setback);
    return Decision::send;
  }
  if (setback->second.refused || now < setback->second.retry_at) return Decision::skip_set_back;
  return Decision::send;
}

// The attempt `cycle` began on `file`, unless a later cycle (or a new pairing) has taken its place.
UploadAttempt* own_attempt(AppRecord& record, const std::filesystem::path& file,
                           std::uint64_t cycle) {
  const auto attempt = record.upload_attempts.find(file);
  if (attempt == record.upload_attempts.end() || attempt->second.cycle != cycle) return nullptr;
  return &attempt->second;
}

// The window's lines for the files the site refused, kept in step with the setbacks.
void show_refusals(AppRecord& record) {
  record.status.refused_uploads.clear();
  for (const auto& [file, setback] : record.upload_setbacks) {
    if (setback.refused) record.status.refused_uploads.push_back(setback.message);
  }
}

// Which saved file it is, in the player's words: the account folder, and the game's flavour.
std::string saved_file_owner(const std::filesystem::path& file, const GameDir& dir) {
  const std::string account = path_text(file.parent_path().parent_path().filename());
  if (dir.name.empty()) return fmt::format("Account {}'s saved file", account);
  return fmt::format("Account {}'s saved file ({})", account, dir.name);
}

// Why the site will not take the file as it is, for its own line in the window.
std::string refusal_line(const std::filesystem::path& file, const GameDir& dir,
                         const SiteError& error) {
  const std::string reason =
      error.status == 413 ? "it is too large for the site" : error.message;
  return fmt::format("{} wasn't accepted: {}", saved_file_owner(file, dir), reason);
}

// Leaves the file alone until it changes (or "Sync now"), with `line` in the window meanwhile.
void hold_back(AppRecord& record, const std::filesystem::path& file,
               std::filesystem::file_time_type written_at, std::string line) {
  UploadSetback& entry = record.upload_setbacks[file];
  entry = UploadSetback{written_at, std::move(line), /*refused=*/true, 0, {}};
  show_refusals(record);
}

// A file gone, or its account, needs no line, no setback and no record any more: what is kept per
// file goes with the file, or account folders made and removed again and again would make the
// program grow for as long as it runs.
void forget_missing(AppRecord& record, const std::set<std::filesystem::path>& found) {
  const auto gone = [&](const auto& entry) { return !found.contains(entry.first); };
  std::erase_if(record.upload_setbacks, gone);
  std::erase_if(record.uploaded_file_times, gone);
  // One on its way belongs to the cycle sending it, which settles it.
  std::erase_if(record.upload_attempts,
                [&](const auto& entry) { return gone(entry) && !entry.second.on_its_way; });
  show_refusals(record);
}

// Our own wait, or the longer one the site asked for, within our longest.
std::chrono::seconds retry_delay_for(unsigned failures, const SiteError& error) {
  return std::max(upload_retry_delay(failures), std::min(error.retry_after, kLongestRetryDelay));
}

void set_back(AppContext& app, const std::filesystem::path& file, const GameDir& dir,
              std::filesystem::file_time_type written_at, const SiteError& error) {
  const bool refused = refused_until_changed(error.status);
  const Clock::Monotonic now = app.clock.monotonic_now();
  const UploadSetback setback = app.state.with_locked([&](AppRecord& record) {
    if (refused) {
      hold_back(record, file, written_at, refusal_line(file, dir, error));
      return record.upload_setbacks.at(file);
    }
    UploadSetback& entry = record.upload_setbacks[file];
    entry.written_at = written_at;
    entry.message = error.message;
    entry.refused = false;
    entry.failures += 1;
    entry.retry_at = now + retry_delay_for(entry.failures, error);
    record.status.last_error = error.message;
    show_refusals(record);
    return entry;
  });
  if (refused) {
    log_warning("upload of {} refused with status {} ({}); not sent again until it changes",
                path_text(file), error.status, log_safe(error.message));
  } else {
    log_warning("upload of {} failed (status {}); next try in {} s", path_text(file), error.status,
                retry_delay_for(setback.failures, error).count());
  }
}

void forget_pairing(AppRecord& record, std::string message) {
  record.settings.token.reset();
  record.status.paired = false;
  record.status.pairing_error.reset();
  record.status.last_error = std::move(message);
}

void save_and_emit(AppContext& app, const Settings& copy) {
  save_and_report_settings(app, copy);
  emit_status(app.state, app.shell);
}

}  // namespace

std::string sync_result_line(const SyncOutcome& outcome) {
  return fmt::format("Sent {} character{} from {} file{}", outcome.characters,
                     outcome.characters == 1 ? "" : "s", outcome.files_sent,
                     outcome.files_sent == 1 ? "" : "s");
}

std::chrono::seconds upload_retry_delay(unsigned failures) {
  if (failures == 0) return std::chrono::seconds(0);
  // Past six doublings the delay is at its ceiling anyway; the shift never overflows.
  const unsigned doublings = std::min(failures - 1, 6u);
  return std::min(kFirstRetryDelay * (1 << doublings), kLongestRetryDelay);
}

std::optional<Clock::Monotonic> next_upload_retry(const AppState& state, Clock::Monotonic after) {
  return state.with_locked([&](const AppRecord& record) {
    std::optional<Clock::Monotonic> next;
    if (record.unsettled_file_due > after) next = record.unsettled_file_due;
    for (const auto& [file, setback] : record.upload_setbacks) {
      if (setback.refused || setback.retry_at <= after) continue;
      if (!next || setback.retry_at < *next) next = setback.retry_at;
    }
    return next;
  });
}

std::expected<SyncOutcome, std::string> run_sync(AppContext& app, bool forced) {
  const auto [settings, game_dirs, cycle, pairing] = app.state.with_locked([](AppRecord& record) {
    return std::tuple{record.settings, record.status.game_dirs, ++record.sync_cycles_begun,
                      record.pairings_made};
  });
  if (!settings.token) return SyncOutcome{};

  const std::string origin = site_url(settings);
  SyncOutcome outcome;
  // The failure of a file this cycle left waiting, which the status goes on showing.
  std::optional<std::string> standing_failure;
  std::set<std::filesystem::path> found;
  // A cycle waits once for a file still being written, so that "Sync now" just after the game
  // wrote its files sends them; a file written on and on is left for the loop to come back to.
  bool waited_for_a_write = false;
  for (const GameDir& dir : game_dirs) {
    for (const auto& file : saved_files(dir.path)) {
      std::error_code error;
      auto written_at = std::filesystem::last_write_time(file, error);
      if (error) continue;
      ++outcome.files_found;
      found.insert(file);
      auto settling = time_to_settle(app.clock, written_at);
      if (settling > std::chrono::nanoseconds(0) && !waited_for_a_write) {
        waited_for_a_write = true;
        app.clock.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(settling), {});
        written_at = std::filesystem::last_write_time(file, error);
        if (error) continue;
        settling = time_to_settle(app.clock, written_at);
      }
      const Clock::Monotonic now = app.clock.monotonic_now();
      if (settling > std::chrono::nanoseconds(0)) {
        come_back_at(app.state, now, now + settling);
        continue;
      }
      const auto [decision, waiting_failure] = app.state.with_locked([&](AppRecord& record) {
        const Decision decided = decide(record, file, written_at, forced, cycle, now);
        std::optional<std::string> failure;
        if (decided == Decision::skip_set_back) {
          const UploadSetback& setback = record.upload_setbacks.at(file);
          if (!setback.refused) failure = setback.message;
        }
        if (decided == Decision::send) {
          record.upload_attempts[file] = {written_at, cycle, pairing, true};
        }
        show_refusals(record);
        return std::pair{decided, std::move(failure)};
      });
      if (!standing_failure) standing_failure = waiting_failure;
      if (decision != Decision::send) continue;

      auto text = read_for_upload(dir.path, file);
      if (text && !unchanged_since(file, written_at, text->size())) {
        // Written while it was read: what was read may be cut off. The write's own event, or the
        // next pass, brings it back.
        log_info("{} changed while it was read; it is sent once it has settled", path_text(file));
        app.state.with_locked([&](AppRecord& record) {
          if (own_attempt(record, file, cycle)) record.upload_attempts.erase(file);
        });
        come_back_at(app.state, now, now + kSettleAfterLastWrite);
        continue;
      }
      if (!text) {
        const std::string line =
            fmt::format("{} can't be sent: {}", saved_file_owner(file, dir), text.error());
        log_warning("{} not sent: {}", path_text(file), text.error());
        app.state.with_locked([&](AppRecord& record) {
          if (own_attempt(record, file, cycle)) record.upload_attempts.erase(file);
          hold_back(record, file, written_at, line);
        });
        emit_status(app.state, app.shell);
        continue;
      }
      auto answer = upload_saved_file(app, *text, origin, settings.token);
      // An answer to a request made under a token that has since been replaced says nothing
      // about the new pairing, whose own cycle sends this file again.
      const bool same_pairing = app.state.with_locked([&](AppRecord& record) {
        if (UploadAttempt* attempt = own_attempt(record, file, cycle)) attempt->on_its_way = false;
        return record.settings.token == settings.token;
      });
      if (!same_pairing) {
        log_info("an answer for an earlier pairing was dropped");
        return std::unexpected("The pairing changed while the files were being sent");
      }
      if (!answer) {
        if (answer.error().status == 401) {
          unpair_if_token_is(app, *settings.token, answer.error().message);
          return std::unexpected(answer.error().message);
        }
        set_back(app, file, dir, written_at, answer.error());
        emit_status(app.state, app.shell);
        // The site will not take this file as it is, but may take the others.
        if (refused_until_changed(answer.error().status)) continue;
        return std::unexpected(answer.error().message);
      }
      const std::uint64_t characters = *answer;
      log_info("uploaded {}: the site took {} characters", path_text(file), characters);
      outcome.characters = add_saturating(outcome.characters, characters);
      ++outcome.files_sent;
      app.state.with_locked([&](AppRecord& record) {
        record.uploaded_file_times[file] = written_at;
        record.upload_setbacks.erase(file);
        show_refusals(record);
      });
    }
  }

  const std::uint64_t now = app.clock.now_secs();
  const bool changed = app.state.with_locked([&](AppRecord& record) {
    // A file gone since, or its account, leaves no setback and no line behind.
    const auto lines = record.status.refused_uploads.size();
    forget_missing(record, found);
    bool changed = lines != record.status.refused_uploads.size();
    // The result line changes only when something went; a forced cycle that ends without a
    // failure also clears an error it has outlived.
    if (outcome.files_sent != 0) {
      record.status.last_sync = sync_result_line(outcome);
      record.status.last_sync_at = now;
      changed = true;
    }
    if (outcome.files_sent != 0 || forced) {
      // A settings save that keeps failing outranks a sync that went well: the player must
      // know the pairing will not outlive a restart.
      record.status.last_error =
          standing_failure ? standing_failure : record.settings_save_failure;
      changed = true;
    }
    return changed;
  });
  if (changed) emit_status(app.state, app.shell);
  return outcome;
}

void unpair_with_message(AppContext& app, std::string message) {
  const Settings copy = app.state.with_locked([&](AppRecord& record) {
    forget_pairing(record, std::move(message));
    return record.settings;
  });
  save_and_emit(app, copy);
}

bool unpair_if_token_is(AppContext& app, const std::string& refused_token, std::string message) {
  const auto copy = app.state.with_locked([&](AppRecord& record) -> std::optional<Settings> {
    if (record.settings.token != refused_token) return std::nullopt;
    forget_pairing(record, std::move(message));
    return record.settings;
  });
  if (!copy) {
    log_info("a token refused by the site was already replaced; the pairing stays");
    return false;
  }
  log_warning("the site refused the token; unpaired");
  save_and_emit(app, *copy);
  return true;
}
