#pragma once

// The program's side of self-update: checking (from the window, the tray and the timer), the
// status line it writes, the `updating` flag around an install, and the timer loop.

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "state/app_context.h"
#include "updates/update_install.h"
#include "updates/updater.h"

// Everything a check needs besides the context. The program uses shipped_update_setup(); tests
// point it at a fake site, a key of their own and an installer that records.
struct UpdateSetup {
  UpdaterSettings updater;
  // Read at every check: the raw value of the endpoint override variable, none when unset.
  std::function<std::optional<std::string>()> read_endpoint_override;
  // Null in a build that cannot install: a found update then fails with a message.
  std::shared_ptr<UpdateInstaller> installer;
  // A program that a system package installed is updated by the package manager: it checks
  // nothing and says so on the update line.
  bool updates_by_package_manager = false;
};

// The build's settings: the shipped endpoint and public key, this platform, the real variable.
UpdateSetup shipped_update_setup();

// The update line of a program that the package manager updates.
inline constexpr std::string_view kUpdatesByPackageManagerText =
    "Updates come with your system's package manager";

// Checks for an update and, when there is one, downloads, verifies and installs it. Writes
// "Up to date" or "Updating to {}…" into the status (or, updated by the package manager, only
// kUpdatesByPackageManagerText); on failure returns the text and leaves the status as it was
// (the window shows the failure itself). On success after an install the program is restarted
// (Linux) or already ending (Windows).
std::expected<void, std::string> check_for_update(AppContext& app, const UpdateSetup& setup);
std::expected<void, std::string> check_for_update(AppContext& app);

// The same, with a failure written into the status as "Couldn't check for updates: {}".
void check_and_report_update(AppContext& app, const UpdateSetup& setup);
void check_and_report_update(AppContext& app);

// Sets `update` to `text` and `update_at` to now, then sends the status.
void set_update_status(AppContext& app, std::string text);

// Removes the downloads that an earlier run left when it ended in the middle of one.
void remove_update_leftovers(UpdateInstaller* installer);

// Removes leftover downloads, then checks 60 seconds after start, then 6 hours after each check
// ends, until `stop` is requested. Updated by the package manager, it only fills the update line.
void update_loop(AppContext& app, std::stop_token stop, const UpdateSetup& setup);
void update_loop(AppContext& app, std::stop_token stop);
