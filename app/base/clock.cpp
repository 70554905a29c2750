#include "base/clock.h"

#include <condition_variable>
#include <mutex>

std::uint64_t now_secs() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t SystemClock::now_secs() const { return ::now_secs(); }

Clock::Monotonic SystemClock::monotonic_now() const { return std::chrono::steady_clock::now(); }

std::filesystem::file_time_type SystemClock::file_time_now() const {
  return std::filesystem::file_time_type::clock::now();
}

bool SystemClock::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  // A private mutex only for the wait itself: nothing is guarded by it.
  std::mutex wait_mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(wait_mutex);
  woken.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}
