#pragma once

// Runs work off the UI thread: one-off tasks (a pairing, a sync started from the window) and the
// long-running loops. Every task receives a stop token; stop_all() asks them to end and waits.

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

class TaskRunner {
 public:
  using Task = std::function<void(std::stop_token)>;

  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  // Starts `task` on a worker of its own. After stop_all() no new task starts.
  void spawn(Task task);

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
};
