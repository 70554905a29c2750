#include "base/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"

namespace {

TEST(TaskRunner, RunsTasksAndStopsLoopsPromptly) {
  std::atomic<int> finished_tasks = 0;
  std::atomic<bool> loop_saw_stop = false;
  SystemClock clock;
  const auto started = std::chrono::steady_clock::now();
  {
    TaskRunner runner;
    for (int i = 0; i < 20; ++i) {
      // One at a time: a task that finished leaves room for the next.
      std::atomic<bool> done = false;
      ASSERT_TRUE(runner.spawn([&](std::stop_token) {
        ++finished_tasks;
        done = true;
      }));
      while (!done) std::this_thread::yield();
    }
    ASSERT_TRUE(runner.spawn([&](std::stop_token stop) {
      while (clock.sleep_for(std::chrono::hours(1), stop)) {
      }
      loop_saw_stop = true;
    }));
    runner.stop_all();
    EXPECT_FALSE(runner.spawn([&](std::stop_token) { ++finished_tasks; }));  // refused after stop
  }
  EXPECT_EQ(finished_tasks, 20);
  EXPECT_TRUE(loop_saw_stop);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// A flood of requests finds the runner full: the tasks beyond its bound are refused and never run,
// and once a task has ended there is room again.
TEST(TaskRunner, RefusesTasksBeyondItsBoundUntilOneEnds) {
  std::atomic<int> ran = 0;
  std::atomic<bool> release = false;
  SystemClock clock;
  TaskRunner runner(3);
  // Polls rather than waiting on the atomic: under Wine a notify was seen to be lost.
  const auto waiting = [&](std::stop_token) {
    ++ran;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(runner.spawn(waiting));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(runner.spawn([&](std::stop_token) { ran += 1000; }));

  release = true;
  // The finished workers are reaped at the next spawn, which then finds room.
  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!started && std::chrono::steady_clock::now() < deadline) {
    started = runner.spawn([&](std::stop_token) { ++ran; });
    if (!started) clock.sleep_for(std::chrono::milliseconds(10), {});
  }
  EXPECT_TRUE(started);
  runner.stop_all();
  EXPECT_EQ(ran, 4);
}

}  // namespace
