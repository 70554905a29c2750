#pragma once

// Runs work off the UI thread: one-off tasks (a pairing, a sync started from the window) and the
// long-running loops. Every task receives a stop token; stop_all() asks them to end and waits.
// Each task has a thread of its own, and only so many run at once: a flood of requests from the
// window or of links must not exhaust the process, and a thread the system refuses is the
// failure of that one task, never the end of the program.

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>

// What a request whose task the runner refused tells the person who made it.
inline constexpr std::string_view kTooBusy = "Too much is under way at once; try again in a moment";

class TaskRunner {
 public:
  using Task = std::function<void(std::stop_token)>;

  // Far more than the program's own work needs at once (two loops, a sync, a pairing, an update).
  static constexpr std::size_t kMostTasks = 16;

  explicit TaskRunner(std::size_t most_tasks = kMostTasks) : m_most_tasks(most_tasks) {}
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  // Starts `task` on a worker of its own. False, and `task` never runs, after stop_all(), while
  // the most tasks run already, or when the system refuses a thread.
  [[nodiscard]] bool spawn(Task task);

  // Requests every running task to stop and waits for all of them to end.
  void stop_all();

 private:
  struct Worker {
    std::jthread thread;
    bool finished = false;
  };

  void reap_finished_locked();

  // Guards only the list of workers, never application data, and is never held while a task runs.
  std::mutex m_workers_mutex;
  std::list<Worker> m_workers;
  bool m_stopping = false;
  const std::size_t m_most_tasks;
};
