/*
 * Starts the program with an environment built from scratch, then follows it by process id until
 * it has ended and been reaped. The constructor spawns, wait_for_exit polls and stores the status,
 * and terminate kills and then uses the same wait to reap. The stored status marks the process as
 * finished, and the later calls rely on it.
 */
#include "desktop/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

ChildProgram::ChildProgram(const std::filesystem::path& home,
                           const std::vector<std::string>& arguments, bool session_bus,
                           const std::vector<std::string>& more_environment) {
  std::vector<std::string> environment = {"HOME=" + home.string()};
  environment.insert(environment.end(), more_environment.begin(), more_environment.end());
  if (!session_bus) {
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string());
  }
  // The update address too, which a test sets to keep the program's checks on loopback.
  for (const char* inherited : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "PATH", "LANG",
                                "TOLMARIN_DEZEZAVIV_UPDATE_URL"}) {
    if (!session_bus && std::string_view(inherited) == "DBUS_SESSION_BUS_ADDRESS") continue;
    if (const char* value = std::getenv(inherited)) {
      environment.push_back(std::string(inherited) + "=" + value);
    }
  }
  std::vector<std::string> argv_text = {TD_PROGRAM_PATH};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings above, so both string vectors must be complete by now and
  // stay unchanged until the spawn.
  std::vector<char*> argv, envp;
  for (auto& text : argv_text) argv.push_back(text.data());
  for (auto& text : environment) envp.push_back(text.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  // Throwing here means the destructor does not run, so no kill is sent with m_pid still at -1.
  if (posix_spawn(&m_pid, TD_PROGRAM_PATH, nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start the program");
  }
}

ChildProgram::~ChildProgram() {
  if (!m_status) terminate();
}

std::optional<int> ChildProgram::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A child can be reaped once, so a stored status is returned without asking again. A limit of
  // zero still checks once.
  while (!m_status) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // A death by signal becomes 128 plus its number: SIGKILL, 9, gives 137.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return m_status;
}

void ChildProgram::terminate() {
  if (m_status) return;
  ::kill(m_pid, SIGKILL);
  wait_for_exit(std::chrono::seconds(10));
}
