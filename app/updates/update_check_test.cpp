/*
 * Runs update checks and the timer loop against a fake site, shell and clock, with an installer
 * that records what it is handed. The fixture builds an AppContext over those fakes and points an
 * UpdateSetup at them, so a check travels its whole path: manifest, status line, download,
 * signature, saved flag, install, restart. Hooks on the site and the installer sample the settings
 * file in the middle of a check, because a finished one has usually cleared the flag again. The
 * tests then compare the status, the requests the site saw, the recorded packages and the
 * restarts.
 */
#include "updates/update_check.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "updates/update_test_site.h"

namespace {

// Records what it was asked to install, and answers as it was told.
class RecordingInstaller final : public UpdateInstaller {
 public:
  explicit RecordingInstaller(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  std::expected<std::filesystem::path, std::string> download_folder() override { return m_folder; }
  std::expected<AfterInstall, std::string> install(const std::filesystem::path& package,
                                                   Shell&) override {
    EXPECT_EQ(package.parent_path(), m_folder);
    // Runs before the lock is taken, so a hook may call packages() or answer() without locking the
    // same mutex twice.
    if (on_install) on_install();
    std::scoped_lock lock(m_mutex);
    // The content is read now because download_and_install removes the file as soon as install()
    // returns.
    m_packages.push_back(read_test_file(package));
    // Returned as a copy, so one answer() holds for later installs too, until another replaces it.
    return m_outcome;
  }
  // Called as an install starts, on the checking thread.
  std::function<void()> on_install;

  std::vector<std::string> packages() const {
    std::scoped_lock lock(m_mutex);
    return m_packages;
  }
  void answer(std::expected<AfterInstall, std::string> outcome) {
    std::scoped_lock lock(m_mutex);
    m_outcome = std::move(outcome);
  }

 private:
  std::filesystem::path m_folder;
  // Guards m_packages and m_outcome; m_folder is set once in the constructor and needs no lock.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_packages;
  std::expected<AfterInstall, std::string> m_outcome = AfterInstall::restart;
};

// Ends in the single ellipsis character that check_once formats; three dots would not compare
// equal.
constexpr std::string_view kUpdatingTo034 = "Updating to 0.3.4\u2026";

class UpdateCheckTest : public UpdateSiteTest {
 protected:
  void SetUp() override {
    UpdateSiteTest::SetUp();
    m_app = std::make_unique<AppContext>(AppContext{AppState{}, m_shell, *m_http, m_clock, m_tasks,
                                                    m_folder / "config" / "config.json"});
    std::filesystem::create_directories(m_folder / "config");
    m_installer = std::make_shared<RecordingInstaller>(m_folder.path());
    m_setup.updater = updater_settings({url("/latest.json")});
    // Looks at m_override on each call, so set_override() takes effect at the next check without
    // rebuilding the setup. While it holds none, the check uses the endpoints in m_setup.updater.
    m_setup.read_endpoint_override = [this] {
      std::scoped_lock lock(m_override_mutex);
      return m_override;
    };
    m_setup.installer = m_installer;
    // Watch the settings file at the moment the package is requested, and as it is installed.
    on_request("/pkg", [this] {
      // Reads the file, not the state in memory, since the file is what the next start would find.
      m_updating_at_download = load_settings(m_app->settings_file).updating ? 1 : 0;
    });
    m_installer->on_install = [this] { m_updating_at_install = updating_in_file() ? 1 : 0; };
  }

  void set_override(std::optional<std::string> value) {
    std::scoped_lock lock(m_override_mutex);
    m_override = std::move(value);
  }

  bool updating_in_file() const { return load_settings(m_app->settings_file).updating; }
  Status status() const { return status_snapshot(m_app->state); }
  // Counts by exact path, so requests for the manifest do not add to the downloads.
  std::size_t package_requests() const {
    std::size_t count = 0;
    for (const auto& request : m_site->requests()) count += request.path == "/pkg" ? 1 : 0;
    return count;
  }

  FakeShell m_shell;
  FakeClock m_clock;
  TaskRunner m_tasks;
  std::unique_ptr<AppContext> m_app;
  std::shared_ptr<RecordingInstaller> m_installer;
  UpdateSetup m_setup;
  // Atomic because the request hook runs on the site's thread while the test reads the value on
  // its own.
  std::atomic<int> m_updating_at_download{-1};  // -1: the package was never requested
  std::atomic<int> m_updating_at_install{-1};   // -1: nothing was installed

 private:
  std::mutex m_override_mutex;
  std::optional<std::string> m_override;
};

// The site can say "nothing new" in two ways: a manifest whose version is not newer, or a 204
// without a body. The placeholder signature does no harm, since no package is requested.
TEST_F(UpdateCheckTest, NoUpdateSaysUpToDateWithTheTime) {
  for (const FakeReply& reply :
       {FakeReply{200,
                  fmt::format(R"({{"version":"v0.3.3","url":"{}","signature":"S"}})", url("/pkg"))},
        FakeReply{204, ""}}) {
    serve("/latest.json", reply);
    // Time moves before each pass, so the second pass meets the update_at check only if the status
    // was written anew.
    m_clock.advance(std::chrono::seconds(90));
    ASSERT_TRUE(check_for_update(*m_app, m_setup));
    EXPECT_EQ(status().update, "Up to date");
    EXPECT_EQ(status().update_at, m_clock.now_secs());
    const auto events = m_shell.events_named("status");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), status_json(status()));
  }
  EXPECT_EQ(package_requests(), 0u);
  EXPECT_TRUE(m_installer->packages().empty());
  // A check that finds nothing never reaches change_settings, so no settings file appears.
  EXPECT_FALSE(std::filesystem::exists(*m_app->settings_file));
  EXPECT_EQ(m_shell.restarts(), 0);
}

// Takes both kinds of minisign signature through the full path, from the manifest to the restart.
TEST_F(UpdateCheckTest, NewerVersionIsVerifiedInstalledAndRestarted) {
  for (const auto mode : {MinisignMode::prehashed, MinisignMode::legacy}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The content differs between the modes, so the last recorded package cannot be mistaken for
    // the one from the pass before.
    const std::string package = pretend_program(mode == MinisignMode::legacy ? "legacy" : "hashed");
    publish("0.3.4", package, signature_of(package, mode));
    m_updating_at_download = -1;
    // The shell lives through both passes, so restarts are counted from here.
    const int restarts = m_shell.restarts();

    const auto checked = check_for_update(*m_app, m_setup);
    ASSERT_TRUE(checked) << checked.error();
    // Set only once an installer is about to run: a download cut off must leave no flag behind.
    EXPECT_EQ(m_updating_at_download, 0);
    EXPECT_EQ(m_updating_at_install, 1) << "`updating` must be saved before the install starts";
    // For the `restart` outcome check_once clears the flag before it asks the shell to restart.
    EXPECT_FALSE(updating_in_file());
    ASSERT_FALSE(m_installer->packages().empty());
    EXPECT_EQ(m_installer->packages().back(), package);
    // Nothing writes the status after the install, so the line from before the download stays.
    EXPECT_EQ(status().update, kUpdatingTo034);
    EXPECT_EQ(status().update_at, m_clock.now_secs());
    EXPECT_EQ(m_shell.restarts(), restarts + 1);
  }
}

// Each case must fail at the signature, after the download and before the flag is set or the
// installer called. It is tried through both entry points, which treat the failure text
// differently.
TEST_F(UpdateCheckTest, BadPackagesAreNeverInstalled) {
  const std::string package = pretend_program("real");
  std::string flipped = package;
  // Changes a single bit and keeps the length, so only the signature can tell the two packages
  // apart.
  flipped[9] ^= 0x20;
  std::string unknown_algorithm;
  {
    // The tool's signature with its algorithm id changed to one minisign does not define.
    std::string file = base64_decode(signature_of(package));
    // The signature is base64 around a whole minisign file, whose second line is base64 again.
    // Both layers are opened, one byte is changed, and both are closed: `line` is where the second
    // line starts and `end` is its newline.
    const std::size_t line = file.find('\n') + 1;
    const std::size_t end = file.find('\n', line);
    std::string bytes = base64_decode(file.substr(line, end - line));
    // The first two bytes are the algorithm id, "Ed" for legacy and "ED" for prehashed, so this
    // makes it "Ex".
    bytes[1] = 'x';
    file.replace(line, end - line, base64_encode(bytes));
    unknown_algorithm = base64_encode(file);
  }
  struct Case {
    const char* label;
    std::string served;
    std::string signature;
    // The bare failure text; only the background path puts "Couldn't check for updates: " in front
    // of it.
    std::string text;
  };
  const std::vector<Case> cases = {
      {"one flipped byte", flipped, signature_of(package),
       std::string(kSignatureVerificationFailed)},
      {"another key", package, signature_of(package, MinisignMode::prehashed, s_other_key),
       std::string(kSignatureKeyMismatch)},
      {"a garbled signature", package,
       "RWQf6LRCGA9i5+garbled==", std::string(kInvalidMinisignEncoding)},
      {"an unknown algorithm", package, unknown_algorithm,
       std::string(kUnexpectedSignatureAlgorithm)},
      {"a legacy signature of other bytes", flipped, signature_of(package, MinisignMode::legacy),
       std::string(kSignatureVerificationFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    publish("0.3.4", c.served, c.signature);
    m_updating_at_download = -1;

    // Background path: the failure becomes the status line.
    m_clock.advance(std::chrono::seconds(5));
    check_and_report_update(*m_app, m_setup);
    EXPECT_EQ(m_updating_at_download, 0);
    EXPECT_FALSE(updating_in_file());
    EXPECT_EQ(status().update, "Couldn't check for updates: " + c.text);
    EXPECT_EQ(status().update_at, m_clock.now_secs());

    // Command path: the failure comes back, and the status keeps "Updating to 0.3.4…".
    const auto checked = check_for_update(*m_app, m_setup);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.text);
    // The second check wrote this over the failure left by the first, then returned its error
    // without touching the status again.
    EXPECT_EQ(status().update, kUpdatingTo034);
    EXPECT_FALSE(updating_in_file());
  }
  // Five cases through two paths make ten downloads, and none of them got as far as install().
  EXPECT_TRUE(m_installer->packages().empty());
  EXPECT_EQ(m_shell.restarts(), 0);
}

TEST_F(UpdateCheckTest, FailedDownloadClearsTheFlagAndReports) {
  const std::string package = pretend_program("missing");
  publish("0.3.4", package, signature_of(package));
  // Has to follow publish(), whose good reply for the package it replaces.
  serve("/pkg", FakeReply{404, "gone", "text/plain"});

  check_and_report_update(*m_app, m_setup);
  // Zero, not -1: the package was requested, and the flag was still off. It is set only after a
  // download succeeds, so here it never goes on.
  EXPECT_EQ(m_updating_at_download, 0);
  EXPECT_FALSE(updating_in_file());
  EXPECT_EQ(status().update,
            "Couldn't check for updates: Download request failed with status: 404 Not Found");
  EXPECT_TRUE(m_installer->packages().empty());
  EXPECT_EQ(m_shell.restarts(), 0);
}

// Checks from the tray, the window and the timer that meet: one runs, one download.
TEST_F(UpdateCheckTest, ACheckWhileOneRunsLeavesItToFinish) {
  const std::string package = pretend_program("once");
  publish("0.3.4", package, signature_of(package));
  // The outer optional shows whether the hook ran at all; the inner value is what the second check
  // returned.
  std::optional<std::expected<void, std::string>> meanwhile;
  // Starts the second check while the first waits for its package, when update_check_running is
  // surely set. The second then returns success at once, without a request.
  on_request("/pkg", [&] { meanwhile = check_for_update(*m_app, m_setup); });

  ASSERT_TRUE(check_for_update(*m_app, m_setup));
  ASSERT_TRUE(meanwhile);
  EXPECT_TRUE(*meanwhile);
  EXPECT_EQ(package_requests(), 1u);
  EXPECT_EQ(m_installer->packages().size(), 1u);
  // Ended, it leaves the way open.
  ASSERT_TRUE(check_for_update(*m_app, m_setup));
  // The hook fires during this download as well and is turned away again, so the total is two, not
  // three.
  EXPECT_EQ(package_requests(), 2u);
}

// A run ended in the middle of a download (a kill, a power cut) leaves its file; the next run
// removes it, and only it.
TEST_F(UpdateCheckTest, DownloadsCutOffByAnEarlierRunAreRemoved) {
  // Shaped like a name from download_file_in: the hidden prefix, then two random numbers of eight
  // hex digits each, sixteen in all.
  const auto leftover = m_folder / ".tolmarin-dezezaviv-update-0123456789abcdef";
  write_test_file(leftover, std::string(4096, 'x'));
  write_test_file(m_folder / "tolmarin-dezezaviv", "the program itself");
  // Shares the prefix but is a folder, so the regular-file test must spare it. The program's own
  // file is spared for lacking the prefix.
  std::filesystem::create_directories(m_folder / ".tolmarin-dezezaviv-update-folder");

  remove_update_leftovers(m_installer.get());

  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(m_folder / "tolmarin-dezezaviv"));
  EXPECT_TRUE(std::filesystem::exists(m_folder / ".tolmarin-dezezaviv-update-folder"));
  remove_update_leftovers(nullptr);  // a build that cannot install has nothing to remove
}

TEST_F(UpdateCheckTest, OfflineCommandLeavesTheStatusAlone) {
  // The manifest request itself fails, before check_once has written anything to the status.
  m_setup.updater.endpoints = {closed_origin() + "/latest.json"};

  const auto checked = check_for_update(*m_app, m_setup);
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("Couldn't reach ")) << checked.error();
  EXPECT_EQ(status().update, std::nullopt);
  EXPECT_EQ(status().update_at, std::nullopt);
  EXPECT_TRUE(m_shell.events_named("status").empty());

  check_and_report_update(*m_app, m_setup);
  ASSERT_TRUE(status().update);
  EXPECT_EQ(*status().update, "Couldn't check for updates: " + checked.error());
  EXPECT_EQ(status().update_at, m_clock.now_secs());
  // One event from two checks: the command path sent none, and the reporting path sent the
  // failure.
  EXPECT_EQ(m_shell.events_named("status").size(), 1u);
}

TEST_F(UpdateCheckTest, EndpointOverrideIsReadAtEveryCheck) {
  serve("/latest.json", FakeReply{204, ""});
  serve("/override/linux/latest.json", FakeReply{204, ""});

  // A plain http override is refused outright; the check does not fall back to the configured
  // endpoint.
  set_override("http://127.0.0.1:1/latest.json");
  check_and_report_update(*m_app, m_setup);
  EXPECT_EQ(status().update,
            "Couldn't check for updates: The configured updater endpoint must use a secure "
            "protocol like `https`.");
  EXPECT_TRUE(m_site->requests().empty());

  // Text that is no address is ignored, and the configured endpoint is asked instead. The same
  // goes for the next value, whose last byte can never occur in UTF-8.
  set_override("not a url");
  ASSERT_TRUE(check_for_update(*m_app, m_setup));
  set_override(std::string("https://\xff"));
  ASSERT_TRUE(check_for_update(*m_app, m_setup));
  // The placeholder is filled with the platform's name, which gives /override/linux/latest.json.
  set_override(url("/override/{{target}}/latest.json"));
  ASSERT_TRUE(check_for_update(*m_app, m_setup));
  set_override(std::nullopt);
  ASSERT_TRUE(check_for_update(*m_app, m_setup));

  std::vector<std::string> paths;
  for (const auto& request : m_site->requests()) paths.push_back(request.path);
  // Five checks make four requests, because the refused http override sent none.
  EXPECT_EQ(paths, (std::vector<std::string>{"/latest.json", "/latest.json",
                                             "/override/linux/latest.json", "/latest.json"}));
  EXPECT_EQ(status().update, "Up to date");
}

// An unusable key stops the check before any request, even though this site would have answered
// that there is no update.
TEST_F(UpdateCheckTest, AMissingOrBrokenKeyFailsEveryCheck) {
  serve("/latest.json", FakeReply{204, ""});
  for (const std::string key : {"", "not a key", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}) {
    m_setup.updater.public_key = key;
    const auto checked = check_for_update(*m_app, m_setup);
    ASSERT_FALSE(checked) << "key '" << key << "'";
    EXPECT_TRUE(checked.error().starts_with("No updater public key") ||
                checked.error().starts_with("The updater public key is unusable: "))
        << checked.error();
  }
  EXPECT_TRUE(m_site->requests().empty());
  EXPECT_EQ(status().update, std::nullopt);
}

// The package downloads and verifies, so the flag really is saved before the installer fails.
// check_once must then clear it, or the next start would take itself for the installer's restart.
// The installer's text comes back unchanged.
TEST_F(UpdateCheckTest, InstallFailureClearsTheFlagWithoutRestart) {
  const std::string package = pretend_program("readonly");
  publish("0.3.4", package, signature_of(package));
  m_installer->answer(
      std::unexpected("The update could not be installed in /opt/x: Read-only file system"));

  const auto checked = check_for_update(*m_app, m_setup);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "The update could not be installed in /opt/x: Read-only file system");
  EXPECT_FALSE(updating_in_file());
  EXPECT_EQ(m_shell.restarts(), 0);
}

TEST_F(UpdateCheckTest, AnInstallerThatEndsTheProgramLeavesTheFlagSet) {
  const std::string package = pretend_program("installer");
  publish("0.3.4", package, signature_of(package));
  m_installer->answer(AfterInstall::program_ending);

  ASSERT_TRUE(check_for_update(*m_app, m_setup));
  // check_once returns before the line that clears the flag, so the next start finds it set.
  EXPECT_TRUE(updating_in_file());
  EXPECT_EQ(m_installer->packages(), std::vector<std::string>{package});
  EXPECT_EQ(m_shell.restarts(), 0);
}

// Measures the loop in fake time. The checks start at 60 s, at 60 + 300 + 21600 = 21960 s, and at
// 21960 + 300 + 21600 = 43860 s.
TEST_F(UpdateCheckTest, LoopChecksAfterAMinuteThenSixHoursAfterEachCheckEnds) {
  // Written on the site's thread, read here once the loop has ended.
  std::mutex times_mutex;
  std::vector<std::chrono::milliseconds> check_times;
  serve("/latest.json", FakeReply{204, ""});
  on_request("/latest.json", [&] {
    std::scoped_lock lock(times_mutex);
    check_times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
        m_clock.monotonic_now().time_since_epoch()));
    // Each check takes five minutes of fake time.
    m_clock.advance(std::chrono::minutes(5));
  });
  std::stop_source stop;
  // The fourth wait is the one after the third check. A stop there ends the loop, so four waits go
  // with three checks.
  m_clock.on_sleep = [&](std::size_t count) {
    if (count == 4) stop.request_stop();
  };

  update_loop(*m_app, stop.get_token(), m_setup);

  using std::chrono::minutes;
  using std::chrono::seconds;
  // The waits stay at 21600 s although each check used up 300 s, since the interval counts from a
  // check's end.
  EXPECT_EQ(m_clock.sleeps(), (std::vector<std::chrono::milliseconds>{
                                  seconds(60), seconds(21600), seconds(21600), seconds(21600)}));
  const auto start = std::chrono::milliseconds(0);
  std::scoped_lock lock(times_mutex);
  EXPECT_EQ(check_times, (std::vector<std::chrono::milliseconds>{
                             start + seconds(60), start + seconds(60) + minutes(5) + seconds(21600),
                             start + seconds(60) + 2 * (minutes(5) + seconds(21600))}));
  EXPECT_EQ(status().update, "Up to date");
}

// Updates come from the official site only: a program pointed at another site (a local one)
// keeps the timer's failures to the log, and still shows those of a check the player asked for.
TEST_F(UpdateCheckTest, TimerFailuresShowOnlyWithTheShippedSite) {
  m_setup.updater.endpoints = {closed_origin() + "/latest.json"};
  // No site in the settings means the shipped one, the only one for which timer_failures_shown is
  // true.
  for (const std::optional<std::string>& site :
       {std::optional<std::string>("http://127.0.0.1:8080"), std::optional<std::string>()}) {
    SCOPED_TRACE(site.value_or("the shipped site"));
    m_app->state.with_locked([&](AppRecord& record) {
      record.settings.site = site;
      // The local pass ends with a failure on the status line; left there, it would satisfy the
      // second pass even if the timer showed nothing.
      record.status.update.reset();
    });
    // One check: the first wait, the check, then the wait after it ends the loop.
    std::stop_source stop;
    // The clock keeps its list of waits across both passes: the first stops at wait 2, the second
    // starts from 2 and stops at wait 4.
    const std::size_t sleeps_before = m_clock.sleeps().size();
    m_clock.on_sleep = [&](std::size_t count) {
      if (count >= sleeps_before + 2) stop.request_stop();
    };
    update_loop(*m_app, stop.get_token(), m_setup);
    if (site) {
      EXPECT_EQ(status().update, std::nullopt);
      // The same failure on the same local site does show when the check is asked for directly.
      check_and_report_update(*m_app, m_setup);
    }
    ASSERT_TRUE(status().update);
    EXPECT_TRUE(status().update->starts_with("Couldn't check for updates: Couldn't reach "))
        << *status().update;
  }
}

// A program from a system package leaves updates to the package manager: however it is asked, it
// contacts no one, installs nothing, and says where updates come from.
TEST_F(UpdateCheckTest, AProgramThePackageManagerUpdatesNeverChecks) {
  const std::string package = pretend_program("packaged");
  // A valid update is on offer, so an empty request list shows that nobody looked, not that
  // nothing was there.
  publish("0.3.4", package, signature_of(package));
  m_setup.updates_by_package_manager = true;
  std::stop_source stop;
  m_clock.on_sleep = [&](std::size_t count) {
    // Ends the loop should it ever start waiting, so that a failure here shows up as a failed
    // expectation and not as a hang.
    if (count == 2) stop.request_stop();
  };

  update_loop(*m_app, stop.get_token(), m_setup);
  EXPECT_EQ(status().update, kUpdatesByPackageManagerText);
  EXPECT_TRUE(m_clock.sleeps().empty()) << "the loop has nothing to wait for";
  // Cleared so that the next comparison sees what check_for_update writes, not what the loop left.
  m_app->state.with_locked([](AppRecord& record) { record.status.update.reset(); });
  ASSERT_TRUE(check_for_update(*m_app, m_setup));
  EXPECT_EQ(status().update, kUpdatesByPackageManagerText);
  // One event from the loop and one from the direct check.
  ASSERT_EQ(m_shell.events_named("status").size(), 2u);

  EXPECT_TRUE(m_site->requests().empty());
  EXPECT_TRUE(m_installer->packages().empty());
  EXPECT_FALSE(std::filesystem::exists(*m_app->settings_file));
  EXPECT_EQ(m_shell.restarts(), 0);
}

// A stop during the first wait makes sleep_for return false, and the loop leaves before its first
// check.
TEST_F(UpdateCheckTest, LoopStopsDuringItsFirstWait) {
  std::stop_source stop;
  m_clock.on_sleep = [&](std::size_t) { stop.request_stop(); };
  update_loop(*m_app, stop.get_token(), m_setup);
  EXPECT_TRUE(m_site->requests().empty());
  EXPECT_EQ(m_clock.sleeps().size(), 1u);
}

}  // namespace
