#pragma once

// The one long-running task that keeps the site up to date: an unforced sync cycle every pass,
// a hello at most every five minutes while paired, a fresh look for game folders every 30th pass.

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "state/app_context.h"

inline constexpr std::chrono::seconds kPassInterval{10};
inline constexpr std::chrono::seconds kHelloInterval{300};
inline constexpr std::uint32_t kRefreshPeriod = 30;

// Runs passes until `stop` is requested (the program's quit); all waiting is on app.clock. The
// first pass skips the folder refresh, since start-up has just done one.
void background_loop(AppContext& app, std::stop_token stop);
