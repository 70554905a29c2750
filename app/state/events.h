#pragma once

// The two events the window listens to.

#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "state/shell.h"

// Fills the status right after the loaded settings were stored: paired, the site in use, the
// built-in add-on version and the program's version; everything else empty. Sends nothing.
void fill_startup_status(const AppState& state, std::string_view addon_version);

// Sends a snapshot of the status as "status", and tells the desktop that it changed. Call it
// after releasing the lock.
void emit_status(const AppState& state, Shell& shell);

// Tells the window how a pairing started by a link ended: null on success, else the message.
void emit_paired(Shell& shell, const std::optional<std::string>& failure);
