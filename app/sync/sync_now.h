#pragma once

// The player's "Sync now", from the window or the tray: the game folders are looked for again
// (one may have appeared since the last look), then every saved file is sent at once.

#include <expected>
#include <string>

#include "state/app_context.h"
#include "sync/sync_cycle.h"

std::expected<SyncOutcome, std::string> sync_now(AppContext& app);
