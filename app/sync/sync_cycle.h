#pragma once

// One sync cycle: every changed saved file of every known game folder goes to the site whole,
// one after another; the characters the site took are added up into the status's result line.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "state/app_context.h"

// What one cycle did: the saved files it found, those it sent, and the characters the site took.
struct SyncOutcome {
  std::uint64_t characters = 0;
  std::uint64_t files_sent = 0;
  std::uint64_t files_found = 0;

  bool operator==(const SyncOutcome&) const = default;
};

// The cycle's outcome, or the message of the failure that ended it. Without a token it returns
// an empty outcome at once and changes nothing. Unforced, a file is skipped when its last-write
// time equals the one recorded at its last upload, when the site refused it as it is now (a 4xx
// other than 401, 408 and 429), or while it waits after failures that may pass (no answer, 3xx,
// 5xx, 408, 429: 10 s, 20 s, 40 s ... at most 10 minutes). Forced, every file is sent. Either way
// a file is not sent while another cycle has it on its way, nor again when a cycle begun later
// has sent it, nor while it may still be being written: until a second after its last write. A
// refusal gets its own status line and the cycle goes on with the other files; any other failure
// ends it.
std::expected<SyncOutcome, std::string> run_sync(AppContext& app, bool forced);

// How long a file waits after `failures` failures in a row that may pass by themselves.
std::chrono::seconds upload_retry_delay(unsigned failures);

// The earliest time after `after` at which a set-back file may be sent again, or a file found
// still being written will have settled, if any file waits for one: the background loop wakes for
// it instead of leaving the file to a later pass.
std::optional<Clock::Monotonic> next_upload_retry(const AppState& state, Clock::Monotonic after);

// Forgets the pairing: no token, not paired, `message` as last_error; saves and sends the status.
// Nothing is sent to the site.
void unpair_with_message(AppContext& app, std::string message);

// The same, but only while `refused_token` is still the pairing's token: a 401 to a request made
// with an earlier token says nothing about a pairing made since. True when it unpaired.
bool unpair_if_token_is(AppContext& app, const std::string& refused_token, std::string message);

// "Sent 1 character from 1 file", "Sent 0 characters from 2 files".
std::string sync_result_line(const SyncOutcome& outcome);
