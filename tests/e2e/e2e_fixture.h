#pragma once

// One end-to-end road: a home folder of its own, the devsite serving in this process on a port of
// its own, a game folder whose saved file the add-on made in the simulated game, and the real
// program started as a child with its settings pointing at the devsite. Everything it starts
// ends with it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/child_program.h"
#include "dev_site.h"
#include "dev_site_server.h"
#include "support/temp_dir.h"
#include "window_text.h"

using namespace std::chrono_literals;

// The background loop sleeps this long after each pass.
constexpr auto kPass = 10s;
// How much later than planned a step may come on a loaded machine.
constexpr auto kSlack = 8s;

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd();
  ~EndToEnd() override;

  // Writes the saved file the way the game does at logout: the add-on's own output from the
  // simulated game (two characters), changed by `edit` when given, replacing the file in one step.
  void write_saved_file(const std::function<void(std::string&)>& edit = {});
  std::string saved_file_text() const;
  // Sets a character's level in the saved file's text; fails the test when it is not there.
  static void set_level(std::string& text, int from, int to);

  // Writes the program's settings: the devsite's origin, the game folder, and `token` if any.
  void write_settings(const std::optional<std::string>& token);
  std::optional<std::string> token_on_disk() const;
  std::string settings_file_text() const;

  void start_program();
  // Hands the devsite's pairing link to a second start, which must end with status 0.
  void pair_through_link();
  // Pairs through the link and waits for the first upload and for the window's "Sent" line.
  void pair_and_wait_for_first_upload();

  std::vector<Exchange> exchanges(const std::string& action, int status = 0) const;
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) const;
  // The window once `done` holds; the test fails, showing the window, when it does not in time.
  WindowView window_when(const std::function<bool(const WindowView&)>& done,
                         std::chrono::milliseconds limit, const std::string& what) const;

  // Texts of the window, as the page writes them.
  std::string paired_line() const;  // "Paired. Your characters sync to 127.0.0.1:PORT."
  static const char* unpaired_line();
  static std::string item_text(const WindowView& view, std::string_view id);
  static std::string addon_version();

  TempDir home;
  DevSite site;
  DevSiteServer server{site};
  std::filesystem::path game;
  std::filesystem::path saved_file;
  std::unique_ptr<ChildProgram> program;
};
