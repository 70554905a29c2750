#pragma once

// Pairing: the site's short code in, the site's token out and stored; then every saved file is
// uploaded once under the new token.

#include <expected>
#include <string>
#include <string_view>

#include "state/app_context.h"

// Said after a failed pairing's reason when there was a pairing before: it still holds.
inline constexpr std::string_view kPairingKept = "Your current pairing is kept.";

// The answer to a pairing asked for while another claim is on its way.
inline constexpr std::string_view kClaimRunning =
    "Another pairing is under way; wait for it to finish.";

// Claims `code` exactly as given. On success the token replaces any earlier one, the uploaded
// times are forgotten, the settings are saved, the status goes out and a forced sync runs (its
// outcome shows in the status, not here). On failure the pairing stays as it was, the message
// comes back and the status keeps it as its pairing error (with kPairingKept when paired). One
// claim runs at a time: while one is on its way, another fails at once with kClaimRunning.
enum class ClaimTurn {
  take,      // the claim takes the turn itself, or fails while another has it
  reserved,  // the caller set claim_running when it decided to pair
};
std::expected<void, std::string> pair_with_code(AppContext& app, std::string code,
                                                ClaimTurn turn = ClaimTurn::take);

// The code as the window command passes it on: without Unicode white space at either end. (A
// link's code is passed on as decoded, without this.)
std::string pair_code_from_window(std::string_view code);
