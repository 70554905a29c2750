#pragma once

// Time as the loops see it. The loops take a Clock so that tests run their schedules in fake time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>

class Clock {
 public:
  using Monotonic = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Whole seconds since 1970-01-01 00:00 UTC from the system clock; 0 when it reads earlier.
  virtual std::uint64_t now_secs() const = 0;

  virtual Monotonic monotonic_now() const = 0;

  // Now on the clock of files' last-write times, to tell how long ago a file was written.
  virtual std::filesystem::file_time_type file_time_now() const = 0;

  // Sleeps for `duration` unless `stop` is requested first. Returns false when it was stopped.
  virtual bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// The system clock seen as seconds since 1970, for the times the program stores and shows.
std::uint64_t now_secs();

class SystemClock final : public Clock {
 public:
  std::uint64_t now_secs() const override;
  Monotonic monotonic_now() const override;
  std::filesystem::file_time_type file_time_now() const override;
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;
};
