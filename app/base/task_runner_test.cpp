#include "base/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/clock.h"

namespace {

TEST(TaskRunner, RunsTasksAndStopsLoopsPromptly) {
  std::atomic<int> finished_tasks = 0;
  std::atomic<bool> loop_saw_stop = false;
  SystemClock clock;
  const auto started = std::chrono::steady_clock::now();
  {
    TaskRunner runner;
    for (int i = 0; i < 20; ++i) runner.spawn([&](std::stop_token) { ++finished_tasks; });
    runner.spawn([&](std::stop_token stop) {
      while (clock.sleep_for(std::chrono::hours(1), stop)) {
      }
      loop_saw_stop = true;
    });
    runner.stop_all();
    runner.spawn([&](std::stop_token) { ++finished_tasks; });  // refused after stop
  }
  EXPECT_EQ(finished_tasks, 20);
  EXPECT_TRUE(loop_saw_stop);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
