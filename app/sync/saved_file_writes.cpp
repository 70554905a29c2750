#include "sync/saved_file_writes.h"

#include <algorithm>

void SavedFileWrites::saved_file_written() {
  const auto now = m_clock.monotonic_now();
  std::scoped_lock lock(m_mutex);
  if (!m_first) m_first = now;
  m_last = now;
  if (m_sleep) m_sleep->request_stop();
}

void SavedFileWrites::clear() {
  std::scoped_lock lock(m_mutex);
  m_first.reset();
}

LoopWake SavedFileWrites::wait(Clock::Monotonic due, std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return LoopWake::stopped;
    std::stop_source woken;
    std::chrono::milliseconds duration{};
    {
      std::scoped_lock lock(m_mutex);
      const auto now = m_clock.monotonic_now();
      if (now >= due) return LoopWake::time_due;
      auto until = due;
      if (m_first) {
        const auto settled =
            std::min(m_last + kSettleAfterLastWrite, *m_first + kSettleAfterFirstWrite);
        if (now >= settled) {
          m_first.reset();
          return LoopWake::writes_settled;
        }
        until = std::min(until, settled);
      }
      duration = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      m_sleep = woken;
    }
    {
      std::stop_callback quit(stop, [&woken] { woken.request_stop(); });
      (void)m_clock.sleep_for(duration, woken.get_token());
    }
    std::scoped_lock lock(m_mutex);
    m_sleep.reset();
  }
}
