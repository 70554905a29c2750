#include "support/manual_clock.h"

namespace {

// The system time the clock reports, as seconds: a fixed start plus the time moved.
constexpr std::uint64_t kStartSecs = 1'700'000'000;

}  // namespace

std::uint64_t ManualClock::now_secs() const {
  std::scoped_lock lock(m_mutex);
  return kStartSecs + static_cast<std::uint64_t>(m_now.count()) / 1000;
}

Clock::Monotonic ManualClock::monotonic_now() const {
  std::scoped_lock lock(m_mutex);
  return Monotonic(m_now);
}

std::filesystem::file_time_type ManualClock::file_time_now() const {
  std::scoped_lock lock(m_mutex);
  return fake_file_time_now(m_now);
}

bool ManualClock::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  const Monotonic end = Monotonic(m_now) + duration;
  m_sleep_end = end;
  m_changed.notify_all();
  m_changed.wait(lock, stop, [&] { return Monotonic(m_now) >= end; });
  m_sleep_end.reset();
  m_changed.notify_all();
  return !stop.stop_requested();
}

void ManualClock::advance(std::chrono::milliseconds duration) {
  std::scoped_lock lock(m_mutex);
  m_now += duration;
  m_changed.notify_all();
}

bool ManualClock::wait_for_sleep_until(Monotonic end) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_sleep_end == end; });
}
