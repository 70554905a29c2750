#include "shell/linux/window/line_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// What may wait for a host that stopped reading before it counts as stuck.
constexpr std::size_t kOutboxLimit = 2 * kWindowHostLineLimit;

}  // namespace

LineSocket::LineSocket(int fd, std::function<void(std::string_view line)> on_line,
                       std::function<void(std::string why)> on_closed)
    : m_fd(fd), m_on_line(std::move(on_line)), m_on_closed(std::move(on_closed)) {
  ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  m_read_source = g_unix_fd_add(
      m_fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](int, GIOCondition, gpointer data) -> gboolean {
        static_cast<LineSocket*>(data)->read_available();
        return G_SOURCE_CONTINUE;
      },
      this);
}

LineSocket::~LineSocket() {
  *m_alive = false;
  if (m_read_source) g_source_remove(m_read_source);
  if (m_write_source) g_source_remove(m_write_source);
  if (m_fd >= 0) ::close(m_fd);
}

void LineSocket::read_available() {
  const auto alive = m_alive;
  // One buffer's worth for each wake of the main loop, handled before the next is read: a peer
  // that writes without pause is read no faster than its lines are handled and waits on the full
  // socket, instead of filling this process's memory. The loop comes back at once while more waits.
  std::array<char, 65536> buffer;
  ssize_t got = 0;
  do {
    got = ::read(m_fd, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  std::vector<std::string> lines;
  std::optional<std::string> ended;
  if (got <= 0) {
    ended = got == 0 ? "it closed its end" : std::string("reading failed: ") + std::strerror(errno);
  } else if (!m_splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                              lines)) {
    ended = "it sent a line longer than any message";
  }
  // What came before the end still counts: a host says why it failed, then ends.
  for (const std::string& line : lines) {
    m_on_line(line);
    if (!*alive || m_fd < 0) return;
  }
  if (ended) close(m_stopped_reading ? "it stopped reading" : std::move(*ended));
}

void LineSocket::send(std::string line) {
  if (m_fd < 0 || m_stopped_reading) return;
  if (m_outbox.size() + line.size() > kOutboxLimit) {
    // Told from the main loop, like any other end: the sender may be inside a callback that
    // would not survive this object going.
    m_outbox.clear();
    m_stopped_reading = true;
    ::shutdown(m_fd, SHUT_RDWR);
    return;
  }
  m_outbox += line;
  write_waiting();
}

void LineSocket::write_waiting() {
  while (!m_outbox.empty()) {
    // MSG_NOSIGNAL: a host that has just ended must not end the program with SIGPIPE.
    const ssize_t sent = ::send(m_fd, m_outbox.data(), m_outbox.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (sent < 0) {
      // The reading side notices the end and says why.
      m_outbox.clear();
      break;
    }
    m_outbox.erase(0, static_cast<std::size_t>(sent));
  }
  if (m_outbox.empty() && m_write_source) {
    g_source_remove(m_write_source);
    m_write_source = 0;
  } else if (!m_outbox.empty() && !m_write_source) {
    m_write_source = g_unix_fd_add(
        m_fd, G_IO_OUT,
        +[](int, GIOCondition, gpointer data) -> gboolean {
          // write_waiting removes this source once the outbox is empty.
          static_cast<LineSocket*>(data)->write_waiting();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

void LineSocket::close(std::string why) {
  if (m_read_source) g_source_remove(m_read_source);
  if (m_write_source) g_source_remove(m_write_source);
  m_read_source = m_write_source = 0;
  ::close(m_fd);
  m_fd = -1;
  m_outbox.clear();
  if (auto on_closed = std::exchange(m_on_closed, nullptr)) on_closed(std::move(why));
}
