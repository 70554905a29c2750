#include "base/task_runner.h"

#include <system_error>
#include <vector>

TaskRunner::~TaskRunner() { stop_all(); }

bool TaskRunner::spawn(Task task) {
  std::scoped_lock lock(m_workers_mutex);
  if (m_stopping) return false;
  reap_finished_locked();
  if (m_workers.size() >= m_most_tasks) return false;
  auto& worker = m_workers.emplace_back();
  try {
    worker.thread = std::jthread([this, &worker, task = std::move(task)](std::stop_token stop) {
      task(stop);
      std::scoped_lock done_lock(m_workers_mutex);
      worker.finished = true;
    });
  } catch (const std::system_error&) {
    m_workers.pop_back();
    return false;
  }
  return true;
}

void TaskRunner::stop_all() {
  std::list<Worker> workers;
  {
    std::scoped_lock lock(m_workers_mutex);
    m_stopping = true;
    for (auto& worker : m_workers) worker.thread.request_stop();
    workers.splice(workers.end(), m_workers);
  }
  // Joining happens outside the mutex: a finishing task takes it to mark itself done.
  workers.clear();
}

void TaskRunner::reap_finished_locked() {
  // A finished worker's thread has left the task and is at most releasing the mutex we hold, so
  // joining it here returns at once.
  std::erase_if(m_workers, [](const Worker& worker) { return worker.finished; });
}
