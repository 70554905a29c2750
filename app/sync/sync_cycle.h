#pragma once

// One sync cycle: every changed saved file of every known game folder goes to the site whole,
// one after another; the characters the site took are added up into the status's result line.

#include <cstdint>
#include <expected>
#include <string>

#include "state/app_context.h"

// The cycle's total of characters, or the message of the upload that ended it. Without a token
// it returns 0 at once and changes nothing. Unforced, a file whose last-write time equals the one
// recorded at its last upload is skipped; forced, every file is sent.
std::expected<std::uint64_t, std::string> run_sync(AppContext& app, bool forced);

// Forgets the pairing: no token, not paired, `message` as last_error; saves and sends the status.
// Nothing is sent to the site.
void unpair_with_message(AppContext& app, std::string message);

// "Sent 1 character", "Sent 0 characters", "Sent 5 characters".
std::string sync_result_line(std::uint64_t total);
