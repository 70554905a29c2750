/*
 * Runs the window in a separate host process and stands in for it in the program. Showing starts a
 * host if none is linked, over a socket pair whose lines feed a link object that tracks visibility
 * and failure. Two GLib timers act on that state: one lets a host go after its window has stayed
 * hidden, the other replaces a host that does not show its window in time. Dropping the link and
 * reaping the process are separate steps, so an old host may still be ending while a new one runs.
 */
#include "shell/linux/window/window_process.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/path_text.h"
#include "shell/linux/window/window_host.h"
#include "shell/window_host_protocol.h"

extern char** environ;

namespace {

// Words for the log: a kill gives "was ended by signal 9", exit status 1 gives "ended with status
// 1", and status 0 just "ended".
std::string how_it_ended(int wait_status) {
  if (WIFSIGNALED(wait_status)) return fmt::format("was ended by signal {}", WTERMSIG(wait_status));
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0) {
    return fmt::format("ended with status {}", WEXITSTATUS(wait_status));
  }
  return "ended";
}

}  // namespace

// Starts nothing; the first show() does that.
WindowProcess::WindowProcess(std::filesystem::path program, std::chrono::milliseconds release_delay,
                             std::chrono::milliseconds answer_deadline, BridgeHandler on_message)
    : m_program(std::move(program)),
      m_release_delay(release_delay),
      m_on_message(std::move(on_message)),
      m_answer_deadline(answer_deadline) {}

WindowProcess::~WindowProcess() {
  // Closing the socket first already asks the current host to end.
  disconnect(false);
  for (const auto& [pid, watch] : m_watches) {
    // Without its watch GLib no longer reaps the process, so the loop below can wait for it
    // itself.
    g_source_remove(watch);
    // A stopped host acts on nothing until it is continued.
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
  }
  // One deadline shared by the hosts together, so several slow ones do not add up their waits.
  const auto give_up = std::chrono::steady_clock::now() + kEndingGrace;
  for (const auto& [pid, watch] : m_watches) {
    // Zero means still running. The pid, or an error such as no such child, ends the wait.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= give_up) {
        log_warning("the window's process {} did not end when asked; it is killed", pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

void WindowProcess::show() {
  // A window about to be shown must not lose its host to a release still pending from when it was
  // hidden.
  if (m_release_timer) {
    g_source_remove(m_release_timer);
    m_release_timer = 0;
  }
  show_host(/*watched=*/true);
}

// With watched false no deadline is set. The replacement host is started that way, so one show()
// leads to at most one replacement and not to an endless chain of them.
void WindowProcess::show_host(bool watched) {
  if (!m_link && !start_host()) return;
  m_link->show();
  // A deadline already running is kept, so repeated calls to show() do not push it back.
  if (!watched || m_answer_timer || m_link->visible()) return;
  m_answer_timer = g_timeout_add(
      static_cast<guint>(m_answer_deadline.count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WindowProcess*>(data);
        // The source ends with this call, so its id is cleared first; otherwise disconnect() would
        // try to remove it again.
        self->m_answer_timer = 0;
        self->answer_deadline_passed();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowProcess::answer_deadline_passed() {
  // Shown, or it said why it cannot show: the host answers.
  if (!m_link || m_link->visible() || m_link->failure()) return;
  log_warning("the window's process {} did not show the window within {} s; another is started",
              m_host, std::chrono::duration_cast<std::chrono::seconds>(m_answer_deadline).count());
  // Killed, since a hung or stopped host acts on no request; its watch reaps it.
  if (m_watches.contains(m_host)) ::kill(m_host, SIGKILL);
  // Clears m_host, so when the killed process is reaped, ended() does not take it for the new host
  // and drop the new link.
  disconnect(false);
  show_host(/*watched=*/false);
}

bool WindowProcess::visible() const { return m_link && m_link->visible(); }

void WindowProcess::deliver(std::string_view event, const std::string& json_payload) {
  if (m_link) m_link->deliver(event, json_payload);
}

void WindowProcess::choose_folder(const std::string& title,
                                  const std::optional<std::filesystem::path>& start,
                                  std::function<void(std::optional<std::string>)> done) {
  // Without a host the callback runs at once, before this returns, as if nothing had been chosen.
  if (!m_link) {
    done(std::nullopt);
    return;
  }
  m_link->choose_folder(title, start, std::move(done));
}

// Makes the socket pair, starts the program again in its host role with one end, and builds the
// link on the other. On failure it logs, closes both ends and leaves the object without a link.
bool WindowProcess::start_host() {
  int ends[2];
  // Close-on-exec keeps both ends out of other processes the program starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    log_warning("the window could not be opened: no socket for its process: {}",
                std::strerror(errno));
    return false;
  }
  int host_end = ends[1];
  // Moved onto itself the descriptor would keep its close-on-exec flag, and the host would start
  // without its socket.
  if (host_end == kWindowHostSocketFd) {
    host_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kWindowHostSocketFd + 1);
    ::close(ends[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 has no close-on-exec flag, so the host keeps the socket under this one
  // number while the original closes.
  posix_spawn_file_actions_adddup2(&actions, host_end, kWindowHostSocketFd);
  const std::string program = m_program.native();
  const std::string role(kWindowHostOption);
  char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(role.c_str()),
                             nullptr};
  pid_t pid = 0;
  const int error =
      host_end < 0 ? errno
                   : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The program must not keep the host's end open, or it would never see the socket close when the
  // host dies.
  if (host_end >= 0) ::close(host_end);
  if (error != 0) {
    ::close(ends[0]);
    log_warning("the window could not be opened: {} did not start: {}", path_text(m_program),
                std::strerror(error));
    return false;
  }

  m_host = pid;
  // Kept by pid apart from m_host, so a host is still reaped after its link has been dropped.
  m_watches[pid] = g_child_watch_add(
      pid,
      +[](GPid pid, gint status, gpointer self) {
        static_cast<WindowProcess*>(self)->ended(pid, status);
      },
      this);
  m_socket = std::make_unique<LineSocket>(
      ends[0], [this](std::string_view line) { received(line); },
      [this](std::string why) {
        // Zero once ended() or disconnect() has let the host go, when there is nothing left to
        // report.
        if (m_host) log_info("the window's process closed its link: {}", why);
        disconnect(true);
      });
  m_link = WindowHostLink::create(m_on_message, [this](std::string line) {
    if (m_socket) m_socket->send(std::move(line));
  });
  log_info("the window's process {} started", pid);
  return true;
}

void WindowProcess::received(std::string_view line) {
  // The state before the line is compared with the state after it, so the steps below act on
  // changes and not on each line received.
  const bool was_visible = m_link->visible();
  const bool had_failed = m_link->failure().has_value();
  if (const auto taken = m_link->receive(line); !taken) {
    log_warning("the window's process broke the link: {}", taken.error());
    disconnect(true);
    return;
  }
  // Shown: the host answers, and no later silence (the window hidden again) is taken for a hang.
  if (m_link->visible() && m_answer_timer) g_source_remove(std::exchange(m_answer_timer, 0u));
  // Logged once, when the failure first appears.
  if (!had_failed && m_link->failure()) {
    log_warning("the window could not be shown: {}", log_safe(*m_link->failure()));
  }
  if (was_visible && !m_link->visible()) {
    // Hidden: the host goes once the window has stayed hidden for the delay.
    m_release_timer = g_timeout_add(
        static_cast<guint>(m_release_delay.count()),
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<WindowProcess*>(data);
          self->m_release_timer = 0;
          // Checked again when the delay is over, so a window that is visible by then keeps its
          // host.
          if (!self->visible()) self->disconnect(false);
          return G_SOURCE_REMOVE;
        },
        this);
  } else if (m_link->visible() && m_release_timer) {
    // Shown again within the delay, so the same host stays with its page as it was.
    g_source_remove(m_release_timer);
    m_release_timer = 0;
  }
}

// Forgets the current host and returns to the state before the first start. It can be called again
// with nothing linked, since ids, pointers and m_host are cleared. The child watch stays, so the
// process is still reaped.
void WindowProcess::disconnect(bool end_host) {
  for (unsigned* timer : {&m_release_timer, &m_answer_timer}) {
    if (*timer) g_source_remove(std::exchange(*timer, 0u));
  }
  // The host ends on its own once its socket closes; one that broke the link may not notice.
  if (end_host && m_watches.contains(m_host)) ::kill(m_host, SIGTERM);
  m_host = 0;
  // Moved out first, so code called back during close() finds no link. The socket goes last, as
  // the link sends through it.
  if (auto link = std::move(m_link)) link->close();
  m_socket.reset();
}

void WindowProcess::ended(pid_t pid, int wait_status) {
  // GLib has reaped the process and removes the watch after this call.
  m_watches.erase(pid);
  // A released host has m_host already cleared and exits with 0, so it is expected. A current host
  // that ends, or one that crashes or is killed, gets the warning.
  const bool expected = pid != m_host && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
  if (expected) {
    log_info("the window's process {} ended", pid);
  } else {
    log_warning("the window's process {} {}; the next Open starts another", pid,
                how_it_ended(wait_status));
  }
  // Just for the current host: an older one ending late must not take down its replacement's link.
  if (pid == m_host) disconnect(false);
}
