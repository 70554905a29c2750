// The platform's watcher on real folders: what it reports, and what it leaves alone.

#include "sync/saved_file_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "support/game_writes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class Reports {
 public:
  SavedFileWatcher::Notify notify() {
    return [this](const fs::path& file) {
      std::scoped_lock lock(m_mutex);
      m_files.push_back(file);
      m_changed.notify_all();
    };
  }

  // Counts `file` among the expected ones from now on, should it be reported.
  void allow(const fs::path& file) {
    std::scoped_lock lock(m_mutex);
    m_expected.insert(file);
  }

  // Waits until `file` is reported, which comes after the events of everything done before it,
  // and expects no other file among the reports, but for late repeats of files expected before
  // (a folder set up anew reports the saved files already in it).
  void expect_only(const fs::path& file) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
      return std::find(m_files.begin(), m_files.end(), file) != m_files.end();
    });
    EXPECT_FALSE(m_files.empty()) << "nothing reported";
    m_expected.insert(file);
    for (const auto& reported : m_files) EXPECT_TRUE(m_expected.contains(reported)) << reported;
    m_files.clear();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<fs::path> m_files;
  std::set<fs::path> m_expected;
};

constexpr std::string_view kText = "DadideviViradorozSyncDB = {}\n";

fs::path saved_variables(const fs::path& game, std::string_view account) {
  return game / "WTF" / "Account" / account / "SavedVariables";
}

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_saved_file_watcher(reports.notify());
    ASSERT_TRUE(made) << made.error();
    watcher = std::move(*made);
  }

  TempDir dir;
  Reports reports;
  std::unique_ptr<SavedFileWatcher> watcher;
};

TEST_F(Watcher, ReportsTheSavedFileAndNoOtherFile) {
  const auto game = dir / "_retail_";
  const auto folder = saved_variables(game, "ACCOUNT");
  const auto file = folder / "DadideviViradorozSync.lua";
  write_test_file(file, "old");
  ASSERT_TRUE(watcher->watch({game}));

  write_test_file(folder / "Blizzard_Options.lua", "other add-on");
  write_test_file(folder / "DadideviViradorozSync.lua.bak", "backup");
  write_test_file(folder.parent_path() / "DadideviViradorozSync.lua", "beside, not inside");
  write_test_file(folder.parent_path() / "bindings-cache.wtf", "account settings");
  fs::create_directories(folder / "DadideviViradorozSync.lua.d");
  write_like_the_game(file, kText);

  reports.expect_only(file);
}

TEST_F(Watcher, FollowsTheListOfGameFolders) {
  const auto kept = dir / "_retail_";
  const auto dropped = dir / "_classic_";
  const auto later = dir / "_ptr_";
  for (const auto& game : {kept, dropped}) fs::create_directories(saved_variables(game, "A"));
  fs::create_directories(later / "Interface");  // the game has not made its accounts folder yet
  ASSERT_TRUE(watcher->watch({kept, dropped, later}));
  ASSERT_TRUE(watcher->watch({kept, later}));

  const auto kept_file = saved_variables(kept, "A") / "DadideviViradorozSync.lua";
  write_like_the_game(saved_variables(dropped, "A") / "DadideviViradorozSync.lua", kText);
  write_like_the_game(kept_file, kText);
  reports.expect_only(kept_file);

  // The accounts folder made later is watched from the next call on.
  fs::create_directories(saved_variables(later, "B"));
  ASSERT_TRUE(watcher->watch({kept, later}));
  const auto later_file = saved_variables(later, "B") / "DadideviViradorozSync.lua";
  write_like_the_game(later_file, kText);
  reports.expect_only(later_file);
}

// A watch follows a folder renamed away: when the game makes WTF or its accounts folder again,
// the new one is watched at once, as is the WTF folder of a game started for the first time, not
// only from the loop's next pass.
TEST_F(Watcher, AFolderMadeAgainOrForTheFirstTimeIsWatchedAtOnce) {
  const auto game = dir / "_retail_";
  const auto fresh = dir / "_classic_";
  fs::create_directories(saved_variables(game, "A"));
  fs::create_directories(fresh / "Interface");
  ASSERT_TRUE(watcher->watch({game, fresh}));

  const std::vector<std::pair<fs::path, fs::path>> renames = {
      {game / "WTF" / "Account", game / "WTF" / "Account.old"},
      {game / "WTF", game / "WTF.old"},
  };
  for (const auto& [from, to] : renames) {
    SCOPED_TRACE(from.string());
    fs::rename(from, to);
    const auto file = saved_variables(game, "B") / "DadideviViradorozSync.lua";
    write_like_the_game(file, kText);
    reports.expect_only(file);
  }
  const auto first = saved_variables(fresh, "C") / "DadideviViradorozSync.lua";
  write_like_the_game(first, kText);
  reports.expect_only(first);
}

// One folder reached from two game folders, here through a symlink, is watched for both: dropping
// either leaves the other watched, and a new account is seen at once, not at the loop's next pass.
TEST_F(Watcher, AFolderReachedTwiceStaysWatchedForEach) {
  const auto game = dir / "_retail_";
  const auto link = dir / "retail-link";
  fs::create_directories(saved_variables(game, "A"));
  fs::create_directory_symlink(game, link);

  for (const auto& [kept, dropped] : {std::pair{game, link}, std::pair{link, game}}) {
    SCOPED_TRACE(kept.string());
    ASSERT_TRUE(watcher->watch({game, link}));
    const std::string account = "NEW-" + kept.filename().string();
    fs::create_directories(saved_variables(kept, account));
    const auto first = saved_variables(kept, account) / "DadideviViradorozSync.lua";
    // Seen from both game folders, it may be reported under either name.
    reports.allow(saved_variables(dropped, account) / "DadideviViradorozSync.lua");
    write_like_the_game(first, kText);
    reports.expect_only(first);

    ASSERT_TRUE(watcher->watch({kept}));
    const auto file = saved_variables(kept, "A") / "DadideviViradorozSync.lua";
    write_like_the_game(file, kText);
    reports.expect_only(file);
  }
}

}  // namespace
