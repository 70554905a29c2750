#include "state/app_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "state/events.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace {

// Many writers change the record, save their copies and emit at once. Under ThreadSanitizer this
// shows there is no unguarded access; in every build, no change is lost and the file stays whole.
TEST(AppStateConcurrency, ChangesEmitsAndSavesFromManyThreads) {
  TempDir dir;
  const auto file = dir / "id" / "config.json";
  AppState state;
  FakeShell shell;
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;

  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const AppState handle = state;  // each task keeps its own handle
      for (int round = 0; round < kRounds; ++round) {
        const Settings copy = handle.with_locked([&](AppRecord& record) {
          record.status.game_dirs.push_back({std::to_string(t), "", std::nullopt, 0, std::nullopt});
          record.settings.token = "token-" + std::to_string(t) + "-" + std::to_string(round);
          return record.settings;
        });
        save_settings(file, copy);
        emit_status(handle, shell);
      }
    });
  }
  threads.clear();

  EXPECT_EQ(status_snapshot(state).game_dirs.size(), std::size_t{kThreads * kRounds});
  EXPECT_EQ(shell.events_named("status").size(), std::size_t{kThreads * kRounds});
  const Settings on_disk = load_settings(file);
  ASSERT_TRUE(on_disk.token.has_value());
  EXPECT_TRUE(on_disk.token->starts_with("token-"));
}

}  // namespace
