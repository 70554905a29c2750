#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "support/fake_file_time.h"

// Time that moves only when a loop sleeps: sleep_for advances both clocks by the requested time
// and returns at once, so a schedule of hours runs in microseconds. `on_sleep` lets a test look
// at the state between passes and stop the loop.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint64_t start_secs = 1'700'000'000) : m_system_ms(start_secs * 1000) {}

  std::uint64_t now_secs() const override;
  Monotonic monotonic_now() const override;
  std::filesystem::file_time_type file_time_now() const override;
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;

  void advance(std::chrono::milliseconds duration);
  std::vector<std::chrono::milliseconds> sleeps() const;

  // Called after each sleep's time has passed, with the number of sleeps so far.
  std::function<void(std::size_t)> on_sleep;

 private:
  mutable std::mutex m_mutex;
  std::uint64_t m_system_ms;
  std::chrono::milliseconds m_monotonic{0};
  std::vector<std::chrono::milliseconds> m_sleeps;
};
