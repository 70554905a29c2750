#pragma once

// One sync cycle: every changed saved file of every known game folder goes to the site whole,
// one after another; the characters the site took are added up into the status's result line.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "state/app_context.h"

// The cycle's total of characters, or the message of the upload that ended it. Without a token
// it returns 0 at once and changes nothing. Unforced, a file is skipped when its last-write time
// equals the one recorded at its last upload, when the site refused it as it is now (a 4xx other
// than 401, 408 and 429), or while it waits after failures that may pass (no answer, 3xx, 5xx,
// 408, 429: 10 s, 20 s, 40 s ... at most 10 minutes). Forced, every file is sent.
std::expected<std::uint64_t, std::string> run_sync(AppContext& app, bool forced);

// How long a file waits after `failures` failures in a row that may pass by themselves.
std::chrono::seconds upload_retry_delay(unsigned failures);

// Forgets the pairing: no token, not paired, `message` as last_error; saves and sends the status.
// Nothing is sent to the site.
void unpair_with_message(AppContext& app, std::string message);

// The same, but only while `refused_token` is still the pairing's token: a 401 to a request made
// with an earlier token says nothing about a pairing made since. True when it unpaired.
bool unpair_if_token_is(AppContext& app, const std::string& refused_token, std::string message);

// "Sent 1 character", "Sent 0 characters", "Sent 5 characters".
std::string sync_result_line(std::uint64_t total);
