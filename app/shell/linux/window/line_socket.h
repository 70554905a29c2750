#pragma once

// One end of the socket between the program and its window host, on the GLib main loop: lines
// go out without ever blocking the UI thread, lines come in as they complete, and the end of the
// other side is told once.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/window_host_protocol.h"

class LineSocket {
 public:
  // Takes `fd`, a connected stream socket, and closes it when destroyed. `on_closed` runs once,
  // from the main loop, when the other side has gone, broke the protocol or stopped reading;
  // nothing is read or sent after it. Either callback may destroy this object.
  LineSocket(int fd, std::function<void(std::string_view line)> on_line,
             std::function<void(std::string why)> on_closed);
  ~LineSocket();
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  // Queues `line` (newline included) and sends what the socket takes now; the rest follows as
  // the other side reads.
  void send(std::string line);

 private:
  void read_available();
  void write_waiting();
  void close(std::string why);

  int m_fd;
  std::function<void(std::string_view)> m_on_line;
  std::function<void(std::string)> m_on_closed;
  LineSplitter m_splitter;
  std::string m_outbox;
  bool m_stopped_reading = false;
  unsigned m_read_source = 0;
  unsigned m_write_source = 0;
  // Cleared when this object goes, so that a callback that destroyed it is noticed.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
