#pragma once

// Notices the game writing a saved file, so the background loop can sync at once instead of at
// its next pass. Each OS provides one implementation (inotify on Linux, ReadDirectoryChangesW on
// Windows) behind make_saved_file_watcher; tests use a fake. Watching is an optimisation only:
// whatever it misses, the loop's pass every 10 seconds still finds.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SavedFileWatcher {
 public:
  // Called on the watcher's own thread, once for each saved file written or renamed into place
  // (the path as the OS reported it; empty when the OS lost track of what changed). It must
  // return quickly.
  using Notify = std::function<void(const std::filesystem::path&)>;

  virtual ~SavedFileWatcher() = default;

  // Watches the saved files of exactly these game folders from now on: folders no longer listed
  // are let go, new ones are set up, and ones that could not be watched earlier (or whose
  // accounts folder did not exist yet) are tried again. Cheap when nothing changed, so the loop
  // calls it after every pass. Gives the first problem met, a technical text for the log; the
  // folders that could be watched are watched all the same.
  virtual std::expected<void, std::string> watch(
      const std::vector<std::filesystem::path>& game_dirs) = 0;
};

// Starts the platform's watcher, watching nothing yet; or why watching is impossible here.
using SavedFileWatcherFactory =
    std::function<std::expected<std::unique_ptr<SavedFileWatcher>, std::string>(
        SavedFileWatcher::Notify)>;

std::expected<std::unique_ptr<SavedFileWatcher>, std::string> make_saved_file_watcher(
    SavedFileWatcher::Notify saved_file_written);

// True for the saved file's name in any letter case: under Wine the game's file system ignores
// case, and on Windows it always does.
bool is_saved_file_name(std::string_view file_name);
