#pragma once

// The saved-file writes the watcher reported that no cycle has seen yet, and the background
// loop's wait between passes, which those writes cut short. The game writes at logout, /reload
// and exit, often several accounts' files in a burst: the loop syncs once the burst has settled,
// 1 s after the last write but never later than 3 s after the first.

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/clock.h"

inline constexpr std::chrono::seconds kSettleAfterLastWrite{1};
inline constexpr std::chrono::seconds kSettleAfterFirstWrite{3};

enum class LoopWake { stopped, time_due, writes_settled };

class SavedFileWrites {
 public:
  explicit SavedFileWrites(Clock& clock) : m_clock(clock) {}

  // From the watcher's thread: a saved file was written just now.
  void saved_file_written();

  // Forgets the writes reported so far: the cycle about to start reads every file as it is now.
  void clear();

  // Sleeps on the clock until `due`, or until the reported writes settle (they are then
  // forgotten), or until `stop`. A due time comes first, since the cycle it starts sees those
  // writes.
  LoopWake wait(Clock::Monotonic due, std::stop_token stop);

 private:
  Clock& m_clock;
  // Guards only the members below; the loop never holds it while sleeping.
  std::mutex m_mutex;
  std::optional<Clock::Monotonic> m_first;
  Clock::Monotonic m_last{};
  // The loop's current sleep, which a write ends early so the loop can set its new wake-up time.
  std::optional<std::stop_source> m_sleep;
};
