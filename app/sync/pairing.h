#pragma once

// Pairing: the site's short code in, the site's token out and stored; then every saved file is
// uploaded once under the new token.

#include <expected>
#include <string>
#include <string_view>

#include "state/app_context.h"

// Said after a failed pairing's reason when there was a pairing before: it still holds.
inline constexpr std::string_view kPairingKept = "Your current pairing is kept.";

// Claims `code` exactly as given. On success the token replaces any earlier one, the uploaded
// times are forgotten, the settings are saved, the status goes out and a forced sync runs (its
// outcome shows in the status, not here). On failure the pairing stays as it was, the message
// comes back and the status keeps it as its pairing error (with kPairingKept when paired).
std::expected<void, std::string> pair_with_code(AppContext& app, std::string code);

// The code as the window command passes it on: without Unicode white space at either end. (A
// link's code is passed on as decoded, without this.)
std::string pair_code_from_window(std::string_view code);
