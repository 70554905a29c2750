#pragma once

// One copy per user where no session bus can be reached: a Unix socket in a folder only this user
// can enter. The first copy listens on it; a later start connects, hands over its arguments and
// working folder, and ends.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class InstanceSocket {
 public:
  using SecondLaunch = std::function<void(std::vector<std::string> arguments, std::string cwd)>;

  // Hands `arguments` and `cwd` to the running copy when there is one (returns null then); else
  // returns the listening socket of this, the one running copy. `on_second_launch` runs on the
  // UI thread for every later start. Null as well when no private folder can be made.
  static std::unique_ptr<InstanceSocket> claim(const std::vector<std::string>& arguments,
                                               const std::string& cwd,
                                               SecondLaunch on_second_launch, bool& handed_over);
  ~InstanceSocket();

 private:
  InstanceSocket() = default;

  int m_fd = -1;
  unsigned m_watch = 0;
  std::string m_path;
  SecondLaunch m_on_second_launch;
};
