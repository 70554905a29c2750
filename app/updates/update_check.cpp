#include "updates/update_check.h"

#include <fmt/format.h>

#include <random>
#include <utility>

#include "base/log.h"
#include "base/path_text.h"
#include "state/events.h"
#include "state/shipped_settings.h"
#include "state/site_settings.h"

namespace {

constexpr std::chrono::seconds kFirstCheckDelay{60};
constexpr std::chrono::seconds kCheckInterval{21600};

std::string download_name_prefix() { return fmt::format(".{}-update-", shipped::kPackageName); }

// A name of its own for each download, so that a leftover never stands in for a new one.
std::filesystem::path download_file_in(const std::filesystem::path& folder) {
  std::random_device random;
  return folder / fmt::format("{}{:08x}{:08x}", download_name_prefix(), random(), random());
}

// Downloads, verifies and installs `offer`; the downloaded file never outlives the attempt.
std::expected<AfterInstall, std::string> download_and_install(AppContext& app,
                                                             const Updater& updater,
                                                             const UpdateOffer& offer,
                                                             UpdateInstaller* installer) {
  if (!installer) return std::unexpected("This build cannot install updates");
  const auto folder = installer->download_folder();
  if (!folder) return std::unexpected(folder.error());
  const auto file = download_file_in(*folder);
  if (auto downloaded = updater.download(app.http, offer, file); !downloaded) {
    return std::unexpected(downloaded.error());
  }
  log_info("update {} downloaded and verified", offer.version);
  // Set only now, with an installer about to run: a start after a download that was cut off
  // must not take itself for the installer's restart and stay hidden.
  change_settings(app, [](Settings& settings) { settings.updating = true; });
  auto installed = installer->install(file, app.shell);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return installed;
}

void report_check_failure(AppContext& app, const std::string& failure) {
  set_update_status(app, "Couldn't check for updates: " + failure);
}

// Updates come from the official site only. A program pointed at another one (a local test site)
// often cannot reach it, so the timer's failures there go to the log, not to the window: the player
// did not ask for that check. A check the player asks for still says how it went.
bool timer_failures_shown(const AppContext& app) {
  const auto site =
      app.state.with_locked([](const AppRecord& record) { return site_url(record.settings); });
  return site == shipped::kSiteOrigin;
}

}  // namespace

UpdateSetup shipped_update_setup() {
  UpdateSetup setup;
  setup.updater.endpoints = {std::string(shipped::kUpdateEndpoint)};
  setup.updater.public_key = std::string(shipped::kUpdaterPublicKey);
  setup.updater.current_version = std::string(shipped::kVersion);
  setup.updater.platform = this_update_platform();
  setup.updater.user_agent = fmt::format("DadideviViradoroz/{}", shipped::kVersion);
  setup.read_endpoint_override = read_update_url_variable;
  setup.installer = make_platform_installer();
  setup.updates_by_package_manager = shipped::kUpdatesByPackageManager;
  return setup;
}

void set_update_status(AppContext& app, std::string text) {
  const std::uint64_t now = app.clock.now_secs();
  app.state.with_locked([&](AppRecord& record) {
    record.status.update = std::move(text);
    record.status.update_at = now;
  });
  emit_status(app.state, app.shell);
}

namespace {

std::expected<void, std::string> check_once(AppContext& app, const UpdateSetup& setup) {
  UpdaterSettings settings = setup.updater;
  const auto override_url = endpoint_override(
      setup.read_endpoint_override ? setup.read_endpoint_override() : std::nullopt);
  if (!override_url) {
    log_warning("update check refused: {}", override_url.error());
    return std::unexpected(override_url.error());
  }
  if (*override_url) settings.endpoints = {**override_url};

  const auto updater = Updater::create(std::move(settings));
  if (!updater) {
    log_warning("update check refused: {}", updater.error());
    return std::unexpected(updater.error());
  }

  const auto offer = updater->check(app.http);
  if (!offer) {
    log_warning("update check failed: {}", offer.error());
    return std::unexpected(offer.error());
  }
  if (!*offer) {
    log_info("update check: up to date");
    set_update_status(app, "Up to date");
    return {};
  }
  log_info("update check: version {} offered", (*offer)->version);

  set_update_status(app, fmt::format("Updating to {}\u2026", (*offer)->version));

  // Nothing is put anywhere it could run until the downloaded file has verified.
  const auto installed = download_and_install(app, *updater, **offer, setup.installer.get());
  if (!installed) log_warning("update {} not installed: {}", (*offer)->version, installed.error());
  // The installer has launched and the program is ending: the flag stays set for the next start.
  if (installed && *installed == AfterInstall::program_ending) return {};

  change_settings(app, [](Settings& settings) { settings.updating = false; });
  if (!installed) return std::unexpected(installed.error());
  app.shell.restart();
  return {};
}

}  // namespace

std::expected<void, std::string> check_for_update(AppContext& app, const UpdateSetup& setup) {
  if (setup.updates_by_package_manager) {
    set_update_status(app, std::string(kUpdatesByPackageManagerText));
    return {};
  }
  const bool first = app.state.with_locked(
      [](AppRecord& record) { return !std::exchange(record.update_check_running, true); });
  // Checks from the tray, the window and the timer may meet: one download at a time.
  if (!first) {
    log_info("an update check is already under way; its outcome will show");
    return {};
  }
  auto checked = check_once(app, setup);
  app.state.with_locked([](AppRecord& record) { record.update_check_running = false; });
  return checked;
}

std::expected<void, std::string> check_for_update(AppContext& app) {
  return check_for_update(app, shipped_update_setup());
}

void remove_update_leftovers(UpdateInstaller* installer) {
  const auto folder = installer ? installer->download_folder() : std::unexpected(std::string());
  if (!folder) return;
  const std::string prefix = download_name_prefix();
  std::error_code error;
  for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (!path_text(it->path().filename()).starts_with(prefix) ||
        !it->is_regular_file(entry_error) || it->is_symlink(entry_error)) {
      continue;
    }
    if (std::filesystem::remove(it->path(), entry_error)) {
      log_info("removed an update download that was cut off: {}", path_text(it->path()));
    }
  }
}

void check_and_report_update(AppContext& app, const UpdateSetup& setup) {
  if (auto checked = check_for_update(app, setup); !checked) {
    report_check_failure(app, checked.error());
  }
}

void check_and_report_update(AppContext& app) {
  check_and_report_update(app, shipped_update_setup());
}

void update_loop(AppContext& app, std::stop_token stop, const UpdateSetup& setup) {
  if (setup.updates_by_package_manager) {
    log_info("updates come with the system's package manager; this program checks for none");
    set_update_status(app, std::string(kUpdatesByPackageManagerText));
    return;
  }
  // No check runs yet, so whatever download is there was cut off by an earlier run's end.
  remove_update_leftovers(setup.installer.get());
  if (!app.clock.sleep_for(kFirstCheckDelay, stop)) return;
  while (!stop.stop_requested()) {
    if (auto checked = check_for_update(app, setup); !checked) {
      if (timer_failures_shown(app)) {
        report_check_failure(app, checked.error());
      } else {
        log_info("the timed update check failed; not shown, since this program uses another site");
      }
    }
    if (!app.clock.sleep_for(kCheckInterval, stop)) return;
  }
}

void update_loop(AppContext& app, std::stop_token stop) {
  update_loop(app, stop, shipped_update_setup());
}
