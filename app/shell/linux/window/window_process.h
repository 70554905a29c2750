#pragma once

// The main window as the tray program holds it on Linux: a proxy to a window host, the same
// program file started in its window-host role (window_host.h), which alone loads
// WebKitGTK. The host starts when the window is shown and is ended once the window has stayed
// hidden for the release delay: only a process that ends gives back everything a web engine
// touched, so the tray program returns to its small idle size. Showing the window again starts
// a fresh host; the page asks for the status as it loads, so nothing is lost.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/linux/window/line_socket.h"
#include "shell/main_window.h"
#include "shell/window_host_link.h"

class WindowProcess final : public MainWindow {
 public:
  // A minute: reopening soon after closing stays instant, while a window closed for good stops
  // costing memory before anyone would look at the program's footprint.
  static constexpr std::chrono::milliseconds kReleaseDelay{60'000};
  // Far longer than a host takes to load WebKit and show the page, even on a slow machine.
  static constexpr std::chrono::milliseconds kAnswerDeadline{15'000};
  // What an ending host is given to go by itself before it is killed.
  static constexpr std::chrono::milliseconds kEndingGrace{3'000};

  // `program` is started as the host; nothing starts before the first show.
  WindowProcess(std::filesystem::path program, std::chrono::milliseconds release_delay,
                std::chrono::milliseconds answer_deadline, BridgeHandler on_message);
  // Ends the host, if one runs, and waits for it: one that does not end within kEndingGrace (it
  // ignores the request, or it was stopped) is killed, so none outlives the program.
  ~WindowProcess() override;

  // Starts a host when none runs; a host that cannot start or dies is logged, and the next show
  // tries again. A host that has not shown the window by the answer deadline (hung, or stopped)
  // is killed and another started in its place, once for each show.
  void show() override;
  bool visible() const override;
  // Sent to a running host, which keeps it until its page has loaded; dropped when none runs.
  void deliver(std::string_view event, const std::string& json_payload) override;
  // Asked over the window; answered as cancelled when no host runs or the host ends first.
  void choose_folder(const std::string& title, const std::optional<std::filesystem::path>& start,
                     std::function<void(std::optional<std::string>)> done);

  // The running host's process; 0 when none runs.
  pid_t host_pid() const { return m_host; }

 private:
  bool start_host();
  // Asks the host to show the window; with `watched`, a host still silent at the answer deadline
  // is replaced.
  void show_host(bool watched);
  void answer_deadline_passed();
  void received(std::string_view line);
  // Lets go of the host's link and socket; `end_host` also ends a host that may not notice.
  void disconnect(bool end_host);
  void ended(pid_t pid, int wait_status);

  std::filesystem::path m_program;
  std::chrono::milliseconds m_release_delay;
  BridgeHandler m_on_message;
  pid_t m_host = 0;
  std::unique_ptr<LineSocket> m_socket;
  std::shared_ptr<WindowHostLink> m_link;
  std::chrono::milliseconds m_answer_deadline;
  unsigned m_release_timer = 0;
  unsigned m_answer_timer = 0;
  // Every host not yet reaped (an ended one may still be going while a new one starts), with its
  // child watch.
  std::map<pid_t, unsigned> m_watches;
};
