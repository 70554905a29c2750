#pragma once

// A whole AppContext against the fake site on loopback, with game folders and saved files built
// in a temporary folder: the ground for the sync, loop and pairing tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "game/install_roots.h"
#include "state/app_context.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

// Install roots for tests whose game folders are chosen: this computer's are never searched.
inline std::vector<InstallRootSource> no_install_roots() { return {}; }

class SyncFixture : public ::testing::Test {
 public:
  SyncFixture();

  // Stores `token` as the pairing (settings and status), as a start-up with a stored token does.
  void pair_with_token(const std::string& token);

  // A game folder dir/games/<name> with an Interface folder, appended to the status's list (a
  // look for game folders finds it again when its name is a flavour's, such as "_retail_").
  std::filesystem::path add_game_dir(std::string_view name);

  // Writes WTF/Account/<account>/SavedVariables/DadideviViradorozSync.lua of a game folder.
  std::filesystem::path add_saved_file(const std::filesystem::path& game_dir,
                                       std::string_view account, std::string_view text);

  // Moves a file's last-write time by `seconds`, as a later write by the game would.
  static void touch_later(const std::filesystem::path& file, int seconds = 5);

  // The requests whose JSON body has this "action", in the order they arrived.
  std::vector<RecordedRequest> requests_with_action(std::string_view action) const;
  static Json body_of(const RecordedRequest& request);

  TempDir dir;
  FakeSite site;
  FakeShell shell;
  FakeClock clock;
  TaskRunner tasks;
  std::unique_ptr<HttpClient> http;
  AppContext app;
};
