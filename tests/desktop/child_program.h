#pragma once

// The real program, started as a child process with a home folder of the test's own. It inherits
// the test's display and session bus; it is killed if the test ends before it does.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ChildProgram {
 public:
  // Without `session_bus` the child gets a bus address that cannot be reached. `environment`
  // holds more "NAME=value" entries for it.
  ChildProgram(const std::filesystem::path& home, const std::vector<std::string>& arguments,
               bool session_bus = true, const std::vector<std::string>& environment = {});
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // The exit status once the program has ended within `limit`; none when it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
  void terminate();
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
};
