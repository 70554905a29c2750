/*
 * Sets the stage for tests that run the real program against a site in this process. The
 * constructor starts the server before it writes the settings, since they carry the server's
 * origin. A test then writes a saved file, starts the program and pairs it, and checks the outcome
 * from the site's exchanges, the settings on disk and the window's text. The waiting helpers poll,
 * because the program runs in a process of its own.
 */
#include "e2e_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/path_text.h"
#include "state/settings.h"

namespace {

std::filesystem::path settings_file_in(const TempDir& home) {
  return home / ".config" / "example.tolmarin.dezezaviv" / "config.json";
}

}  // namespace

EndToEnd::EndToEnd() {
  EXPECT_TRUE(server.start());
  game = home / "Games" / "World of Warcraft";
  std::filesystem::create_directories(game / "Interface");
  saved_file = game / "WTF" / "Account" / "PLAYER" / "SavedVariables" / "DadideviViradorozSync.lua";
  write_settings(std::nullopt);
}

EndToEnd::~EndToEnd() {
  // The program goes first, so that no request of its own meets a stopped site.
  program.reset();
  server.stop();
}

void EndToEnd::write_saved_file(const std::function<void(std::string&)>& edit) {
  const auto made = home / "made.lua";
  const std::string command =
      "lua5.1 '" TD_SOURCE_DIR "/tests/addon/make_saved_file.lua' '" + made.native() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string text = read_test_file(made);
  if (edit) edit(text);
  // Written beside the target and renamed over it: within one file system the rename is atomic, so
  // a running program reads either the old text or the new one, not half of each.
  const auto next = std::filesystem::path(saved_file).concat(".new");
  write_test_file(next, text);
  std::filesystem::rename(next, saved_file);
}

std::string EndToEnd::saved_file_text() const { return read_test_file(saved_file); }

void EndToEnd::set_level(std::string& text, int from, int to) {
  // The comma is part of the match, so that level 1 does not match the start of 18. Only the first
  // match is replaced: with levels 18 and 34 in the text, going from 18 to 19 leaves the 34 alone.
  const std::string old_line = "[\"level\"] = " + std::to_string(from) + ",";
  const auto at = text.find(old_line);
  ASSERT_NE(at, std::string::npos) << old_line;
  text.replace(at, old_line.size(), "[\"level\"] = " + std::to_string(to) + ",");
}

void EndToEnd::write_settings(const std::optional<std::string>& token) {
  Settings settings;
  settings.token = token;
  settings.site = server.origin();
  settings.game_root = path_text(game);
  settings.autostart_offered = true;
  save_settings(settings_file_in(home), settings);
}

std::optional<std::string> EndToEnd::token_on_disk() const {
  return load_settings(settings_file_in(home)).token;
}

std::string EndToEnd::settings_file_text() const { return read_test_file(settings_file_in(home)); }

void EndToEnd::start_program() {
  // Without --minimized, as a user starts it: the window shows.
  program = std::make_unique<ChildProgram>(home.path(), std::vector<std::string>{});
}

void EndToEnd::pair_through_link() {
  ChildProgram second(home.path(), {site.pairing_link()});
  EXPECT_EQ(second.wait_for_exit(15s), 0);
}

void EndToEnd::pair_and_wait_for_first_upload() {
  start_program();
  // The panel has to show before the link is handed over, so that the first start is up when the
  // second one runs.
  window_when([](const WindowView& view) { return view.shows(unpaired_line()); }, 30s,
              "the unpaired panel at start");
  pair_through_link();
  // A failed ASSERT leaves only this method; callers need ASSERT_NO_FATAL_FAILURE to end the test
  // as well.
  ASSERT_TRUE(wait_until([&] { return !exchanges("upload", 200).empty(); }, 20s))
      << "no upload arrived after pairing";
  window_when(
      [](const WindowView& view) {
        return item_text(view, "last-sync") == "Sent 2 characters from 1 file · just now";
      },
      20s, "the result of the first upload");
}

std::vector<Exchange> EndToEnd::exchanges(const std::string& action, int status) const {
  std::vector<Exchange> matching;
  for (const Exchange& exchange : site.exchanges()) {
    // Status 0 matches any status, so refused requests are counted too.
    if (exchange.action == action && (status == 0 || exchange.status == status)) {
      matching.push_back(exchange);
    }
  }
  return matching;
}

bool EndToEnd::wait_until(const std::function<bool()>& done,
                          std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock: it gets at least one try, and another after the last
  // sleep even if that sleep ran past the limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

WindowView EndToEnd::window_when(const std::function<bool(const WindowView&)>& done,
                                 std::chrono::milliseconds limit, const std::string& what) const {
  const WindowWait wait = wait_for_window(done, limit);
  // EXPECT rather than ASSERT, as the method has a value to return; the caller goes on with the
  // last view read.
  EXPECT_TRUE(wait.held) << "the window did not show " << what << "; it showed:\n"
                         << wait.last.describe();
  return wait.last;
}

std::string EndToEnd::paired_line() const {
  // Cuts the scheme off and leaves host and port, so the origin has to be a plain HTTP one.
  return "Paired. Your characters sync to " +
         server.origin().substr(std::string("http://").size()) + ".";
}

const char* EndToEnd::unpaired_line() {
  return "On the website, open Settings → Sync from the game and click Pair the app. Or type the "
         "code it shows:";
}

std::string EndToEnd::item_text(const WindowView& view, std::string_view id) {
  const WindowItem* item = view.find(id);
  return item ? item->text : "";
}

std::string EndToEnd::addon_version() {
  std::ifstream toc(TD_SOURCE_DIR "/addon/DadideviViradorozSync.toc");
  const std::string prefix = "## Version: ";
  for (std::string line; std::getline(toc, line);) {
    // The rest of the line is taken as it stands: "## Version: 1.2" gives "1.2".
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "";
}
