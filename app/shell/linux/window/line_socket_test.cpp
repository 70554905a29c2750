#include "shell/linux/window/line_socket.h"

#include <errno.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

// Runs the default main loop until `done` holds, for at most 20 s.
bool spin_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

class LineSocketTest : public ::testing::Test {
 protected:
  LineSocketTest() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    m_peer = ends[1];
    m_socket = std::make_unique<LineSocket>(
        ends[0], [this](std::string_view line) { m_lines.emplace_back(line); },
        [this](std::string why) {
          ++m_closings;
          m_why = why;
        });
  }
  ~LineSocketTest() override {
    m_socket.reset();
    if (m_peer >= 0) ::close(m_peer);
  }

  // Writes everything while the main loop reads the other end, or until that end has closed.
  void peer_writes(std::string_view bytes) {
    ASSERT_TRUE(spin_until([&] {
      const ssize_t sent = ::send(m_peer, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
      return bytes.empty() || (sent < 0 && errno != EAGAIN);
    }));
  }

  int m_peer = -1;
  std::unique_ptr<LineSocket> m_socket;
  std::vector<std::string> m_lines;
  int m_closings = 0;
  std::optional<std::string> m_why;
};

// A peer that has written far more than one read takes gets its lines handled a buffer at a time,
// between turns of the main loop, never all read first.
TEST_F(LineSocketTest, AFloodIsReadAndHandledABufferAtATime) {
  const int kLines = 150;
  const std::string line = std::string(999, 'x') + "\n";
  std::string flood;
  for (int i = 0; i < kLines; ++i) flood += line;
  // All of it waits in the socket before the main loop turns once.
  const int room = 4 * 1024 * 1024;
  ::setsockopt(m_peer, SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
  ASSERT_EQ(::send(m_peer, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL),
            static_cast<ssize_t>(flood.size()));

  ASSERT_TRUE(spin_until([&] { return !m_lines.empty(); }));
  EXPECT_LT(m_lines.size(), static_cast<std::size_t>(kLines));
  ASSERT_TRUE(spin_until([&] { return m_lines.size() == static_cast<std::size_t>(kLines); }));
  EXPECT_EQ(m_lines.back(), line.substr(0, line.size() - 1));
  EXPECT_EQ(m_closings, 0);
}

TEST_F(LineSocketTest, LinesArriveWholeAndWhatCameBeforeTheEndStillCounts) {
  peer_writes("{\"visible\":");
  peer_writes("true}\n{\"failed\":\"no display\"}\n");
  peer_writes("unfinished");
  ::close(m_peer);
  m_peer = -1;
  ASSERT_TRUE(spin_until([&] { return m_closings > 0; }));
  EXPECT_EQ(m_lines,
            (std::vector<std::string>{"{\"visible\":true}", "{\"failed\":\"no display\"}"}));
  EXPECT_EQ(m_why, "it closed its end");
  // Told once, and nothing goes out afterwards.
  m_socket->send("{\"show\":true}\n");
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(m_closings, 1);
}

TEST_F(LineSocketTest, SentLinesReachThePeerInOrder) {
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "{\"event\":\"status\",\"payload\":" + std::to_string(i) + "}\n";
    m_socket->send(line);
    expected += line;
  }
  // More than the socket's buffer holds: the rest follows as the peer reads.
  std::string received;
  char buffer[4096];
  ASSERT_TRUE(spin_until([&] {
    const ssize_t got = ::recv(m_peer, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
    return received.size() >= expected.size();
  }));
  EXPECT_EQ(received, expected);
  EXPECT_EQ(m_closings, 0);
}

TEST_F(LineSocketTest, APeerThatSendsALineLongerThanAnyMessageIsLetGo) {
  peer_writes(std::string(kWindowHostLineLimit / 2, 'x'));
  peer_writes(std::string(kWindowHostLineLimit / 2 + 1, 'x'));
  ASSERT_TRUE(spin_until([&] { return m_closings > 0; }));
  EXPECT_EQ(m_why, "it sent a line longer than any message");
  EXPECT_TRUE(m_lines.empty());
}

TEST_F(LineSocketTest, APeerThatStopsReadingIsLetGoWithoutBlockingTheSender) {
  const std::string line(1 << 20, 'x');
  for (int i = 0; i < 20; ++i) m_socket->send(line + "\n");
  // Never told inside send: the caller may be the link that would go with it.
  EXPECT_EQ(m_closings, 0);
  ASSERT_TRUE(spin_until([&] { return m_closings > 0; }));
  EXPECT_EQ(m_why, "it stopped reading");
}

}  // namespace
