/*
 * Keeps a wall-clock count and a monotonic offset that move together under one mutex, on a sleep
 * or an advance. A sleep adds its duration to both, logs it and returns without waiting.
 */
#include "support/fake_clock.h"

std::uint64_t FakeClock::now_secs() const {
  std::scoped_lock lock(m_mutex);
  return m_system_ms / 1000;
}

Clock::Monotonic FakeClock::monotonic_now() const {
  std::scoped_lock lock(m_mutex);
  return Monotonic(m_monotonic);
}

std::filesystem::file_time_type FakeClock::file_time_now() const {
  std::scoped_lock lock(m_mutex);
  return fake_file_time_now(m_monotonic);
}

bool FakeClock::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  std::size_t count = 0;
  {
    std::scoped_lock lock(m_mutex);
    m_system_ms += static_cast<std::uint64_t>(duration.count());
    m_monotonic += duration;
    m_sleeps.push_back(duration);
    count = m_sleeps.size();
  }
  // Runs with the mutex released, so the callback may read or advance this clock. The stop token
  // is read again afterwards because the callback may be what requested the stop.
  if (on_sleep) on_sleep(count);
  return !stop.stop_requested();
}

void FakeClock::advance(std::chrono::milliseconds duration) {
  std::scoped_lock lock(m_mutex);
  m_system_ms += static_cast<std::uint64_t>(duration.count());
  m_monotonic += duration;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
  std::scoped_lock lock(m_mutex);
  return m_sleeps;
}
