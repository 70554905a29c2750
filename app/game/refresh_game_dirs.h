#pragma once

// One discovery pass: find the game folders, bring the add-on into each (putting back what was
// removed or changed), count their saved files and publish the list in the status. Cheap enough
// to run at every pass of the background loop.

#include "game/install_roots.h"
#include "state/app_context.h"

// Never fails: every problem contributes nothing, except an installer failure, whose first new
// message (with its hint) becomes last_error and is logged once. Sends the status when it
// changed.
void refresh_game_dirs(AppContext& app);

// The same with the install roots given; refresh_game_dirs(app) reads app.install_roots, or the
// system's when it is unset.
void refresh_game_dirs(AppContext& app, const InstallRootsReader& install_roots);
