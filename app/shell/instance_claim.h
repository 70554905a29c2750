#pragma once

// One copy per user. The first copy to start holds the claim; a later start hands its arguments
// and working folder over to it and ends. Linux: a Unix socket in a folder only this user can enter
// (where no session bus makes GApplication do it); Windows: a mutex named for the user and a hidden
// message window receiving WM_COPYDATA.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a start did with the copy that was running before it.
enum class HandOver {
  none,     // no copy was running (or none could be reached): this start runs
  taken,    // the running copy took this start's arguments: this start ends
  refused,  // a copy is running but did not take them: this start must end all the same
  unsafe,   // no claim can be made where only this user could reach it: this start must end
};

class InstanceClaim {
 public:
  using LaterStart = std::function<void(std::vector<std::string> arguments, std::string cwd)>;

  // `name` tells the program's claims apart (the application identifier; tests give their own).
  // When another copy runs, hands it `arguments` and `cwd`, says in `hand_over` whether it took
  // them and returns null. Otherwise returns this copy's claim, which calls `on_later_start` on
  // the UI thread (the one that called claim(), running its event loop) for every later start.
  // Null with HandOver::none when no claim can be made, and with HandOver::unsafe when it could
  // be made only where another user or program could take the running copy's place.
  static std::unique_ptr<InstanceClaim> claim(const std::string& name,
                                              const std::vector<std::string>& arguments,
                                              const std::string& cwd, LaterStart on_later_start,
                                              HandOver& hand_over);
  ~InstanceClaim();
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;

  // Gives up the claim (from any thread) so that a new copy can start as the running one; this
  // copy is about to end.
  void release();

 private:
  struct Parts;
  explicit InstanceClaim(std::unique_ptr<Parts> parts);

  std::unique_ptr<Parts> m_parts;
};

// The longest message a running copy reads: a link is short, and a copy must not be made to hold
// whatever a later start sends.
inline constexpr std::size_t kMaxSecondLaunchMessage = 64 * 1024;

// What a later start that a running copy refused says before it ends.
std::string refused_hand_over_text();

// The message a later start sends: {"arguments": [...], "cwd": "..."} as compact JSON, and its
// strict reading (anything else, or anything longer than kMaxSecondLaunchMessage, is refused).
std::string second_launch_message(const std::vector<std::string>& arguments,
                                  const std::string& cwd);
bool read_second_launch_message(std::string_view text, std::vector<std::string>& arguments,
                                std::string& cwd);
