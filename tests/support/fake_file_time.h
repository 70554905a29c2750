#pragma once

#include <chrono>
#include <filesystem>

// A fake clock's time on the files' clock. It runs an hour ahead of the real one, so the files a
// test writes look long settled however slowly the test runs, and moves on with the fake time
// passed; a test that needs a file written "just now" sets its last-write time to this.
inline std::filesystem::file_time_type fake_file_time_now(std::chrono::milliseconds passed) {
  return std::filesystem::file_time_type::clock::now() + std::chrono::hours(1) + passed;
}
