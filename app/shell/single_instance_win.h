#pragma once

// One copy per user on Windows: a mutex named for the user in the session's namespace marks the
// running copy, and a hidden message window of that copy receives later starts' arguments and
// working folder (WM_COPYDATA).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SingleInstance {
 public:
  using SecondLaunch = std::function<void(std::vector<std::string> arguments, std::string cwd)>;

  // `name` tells the program's objects apart (the application identifier; tests give their own).
  // When another copy runs, hands it `arguments` and `cwd`, sets `handed_over` and returns null.
  // Otherwise returns this copy's claim, whose window calls `on_second_launch` on the thread
  // that called claim() (the UI thread, which must run a message loop).
  static std::unique_ptr<SingleInstance> claim(const std::string& name,
                                               const std::vector<std::string>& arguments,
                                               const std::string& cwd,
                                               SecondLaunch on_second_launch, bool& handed_over);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;

  // Gives up the claim (from any thread) so that a new copy can start as the running one; this
  // copy is about to end.
  void release();
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  struct Parts;
  explicit SingleInstance(std::unique_ptr<Parts> parts);

  std::unique_ptr<Parts> m_parts;
};

// The payload a later start sends: {"arguments": [...], "cwd": "..."} as compact JSON, and its
// strict reading (anything else is refused).
std::string second_launch_message(const std::vector<std::string>& arguments,
                                  const std::string& cwd);
bool read_second_launch_message(std::string_view text, std::vector<std::string>& arguments,
                                std::string& cwd);
