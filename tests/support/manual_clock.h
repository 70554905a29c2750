#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "support/fake_file_time.h"

// Time that moves only when the test moves it. A sleep really waits until advance() has moved
// time to its end (or its stop token is requested), so a test can act while a loop sleeps, on
// other threads such as a file watcher's, and see exactly when the loop means to wake. One thread
// sleeps on it at a time.
class ManualClock final : public Clock {
 public:
  std::uint64_t now_secs() const override;
  Monotonic monotonic_now() const override;
  std::filesystem::file_time_type file_time_now() const override;
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;

  void advance(std::chrono::milliseconds duration);

  // Waits, for at most a few seconds of real time, until a thread sleeps until exactly `end`.
  bool wait_for_sleep_until(Monotonic end);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable_any m_changed;
  std::chrono::milliseconds m_now{0};
  std::optional<Monotonic> m_sleep_end;
};
