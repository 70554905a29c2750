/*
 * Joins a test to the code under test through one shared block: the factory stores the notify
 * callback there, report calls it, and the watcher's destructor clears it. Shared ownership keeps
 * the block alive for a factory or watcher that outlives the FakeSavedFileWatcher.
 */
#include "support/fake_saved_file_watcher.h"

class FakeSavedFileWatcher::Watcher final : public SavedFileWatcher {
 public:
  explicit Watcher(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

  ~Watcher() override {
    std::scoped_lock lock(m_shared->mutex);
    m_shared->notify = nullptr;
  }

  std::expected<void, std::string> watch(const std::vector<std::filesystem::path>&) override {
    std::scoped_lock lock(m_shared->mutex);
    // Checked on each call and never reset here, so once set it makes later calls fail as well.
    if (m_shared->watch_problem) return std::unexpected(*m_shared->watch_problem);
    return {};
  }

 private:
  std::shared_ptr<Shared> m_shared;
};

SavedFileWatcherFactory FakeSavedFileWatcher::factory() {
  return [shared = m_shared](SavedFileWatcher::Notify notify)
             -> std::expected<std::unique_ptr<SavedFileWatcher>, std::string> {
    std::scoped_lock lock(shared->mutex);
    if (shared->create_problem) return std::unexpected(*shared->create_problem);
    shared->notify = std::move(notify);
    return std::make_unique<Watcher>(shared);
  };
}

void FakeSavedFileWatcher::report(const std::filesystem::path& file) {
  SavedFileWatcher::Notify notify;
  {
    std::scoped_lock lock(m_shared->mutex);
    // Copied under the lock and called outside it, so the callback may destroy the watcher, whose
    // destructor takes the same mutex.
    notify = m_shared->notify;
  }
  if (notify) notify(file);
}

void FakeSavedFileWatcher::fail(std::string problem, bool on_watch) {
  std::scoped_lock lock(m_shared->mutex);
  (on_watch ? m_shared->watch_problem : m_shared->create_problem) = std::move(problem);
}
