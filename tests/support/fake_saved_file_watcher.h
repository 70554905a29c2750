#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sync/saved_file_watcher.h"

// Stands in for the platform's watcher: the test reports writes itself and can make watching
// fail. The watcher a factory makes shares this object's settings.
class FakeSavedFileWatcher {
 public:
  // A factory for background_loop.
  SavedFileWatcherFactory factory();

  // Calls the loop's notify as the watcher's thread would; nothing when no watcher is alive.
  void report(const std::filesystem::path& file = {});

  // Makes the factory fail with this text, or (when `on_watch`) every watch() call.
  void fail(std::string problem, bool on_watch);

 private:
  class Watcher;
  struct Shared {
    std::mutex mutex;
    SavedFileWatcher::Notify notify;
    std::optional<std::string> create_problem;
    std::optional<std::string> watch_problem;
  };
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
