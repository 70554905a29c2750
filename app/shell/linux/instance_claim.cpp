#include "shell/instance_claim.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/file_io.h"
#include "base/xdg_dirs.h"

namespace {

// A folder only this user can enter: its own, a real folder and not a link. One of ours that others
// may enter (left so by an older version, or by hand) is made private.
bool private_folder(const std::filesystem::path& folder) {
  (void)create_folders(folder, FileAccess::owner_only);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return false;
  }
  return (info.st_mode & 0077) == 0 || make_folder_private(folder).has_value();
}

// $XDG_RUNTIME_DIR/<name>, else <cache>/<name>: the first of them that is a private folder of this
// user. A socket anywhere others can reach would let them stand in for the running copy, and two
// copies would then run; none when neither folder will do.
std::optional<std::string> socket_path(const std::string& name) {
  std::vector<std::filesystem::path> bases;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && std::filesystem::path(runtime).is_absolute()) bases.emplace_back(runtime);
  if (auto cache = xdg_cache_home(); !cache.empty()) bases.push_back(std::move(cache));
  for (const auto& base : bases) {
    const auto folder = base / name;
    if (!private_folder(folder)) continue;
    const auto path = (folder / "instance").native();
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
  }
  return std::nullopt;
}

int socket_for(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// A peer that stopped reading must not end this process with SIGPIPE.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

HandOver hand_over(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& cwd) {
  sockaddr_un address;
  const int fd = socket_for(path, address);
  if (fd < 0) return HandOver::none;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return HandOver::none;
  }
  // A running copy answers at once; one that does not within the limit is taken for dead.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  // A message the running copy would not read all of is not sent: it is refused as it stands.
  const std::string message = second_launch_message(arguments, cwd);
  const bool sent = message.size() <= kMaxSecondLaunchMessage && write_all(fd, message);
  ::shutdown(fd, SHUT_WR);
  char answer = 0;
  const bool answered = ::read(fd, &answer, 1) == 1;
  ::close(fd);
  if (sent && answered && answer == '1') return HandOver::taken;
  // A copy that answered, or that read nothing because there was too much, is alive: this
  // start must not take its place.
  return answered || !sent ? HandOver::refused : HandOver::none;
}

// Reads one later start's message. Only a process of this same user is listened to.
void take_one(int listener, const InstanceClaim::LaterStart& on_later_start) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  std::string text;
  char buffer[4096];
  for (ssize_t got;
       text.size() <= kMaxSecondLaunchMessage && (got = ::read(fd, buffer, sizeof(buffer))) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> arguments;
  std::string cwd;
  const bool readable = read_second_launch_message(text, arguments, cwd);
  write_all(fd, readable ? "1" : "0");
  ::close(fd);
  if (readable) on_later_start(std::move(arguments), std::move(cwd));
}

}  // namespace

struct InstanceClaim::Parts {
  int fd = -1;
  unsigned watch = 0;
  std::string path;
  LaterStart on_later_start;

  ~Parts() {
    if (watch) g_source_remove(watch);
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

InstanceClaim::InstanceClaim(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}
InstanceClaim::~InstanceClaim() = default;

void InstanceClaim::release() {
  // Only the path is given up: a new copy then finds no listener and becomes the running one.
  // The socket itself closes with the process.
  ::unlink(m_parts->path.c_str());
}

std::unique_ptr<InstanceClaim> InstanceClaim::claim(const std::string& name,
                                                    const std::vector<std::string>& arguments,
                                                    const std::string& cwd,
                                                    LaterStart on_later_start,
                                                    HandOver& hand_over_result) {
  hand_over_result = HandOver::none;
  const auto private_path = socket_path(name);
  if (!private_path) {
    hand_over_result = HandOver::unsafe;
    return nullptr;
  }
  const std::string& path = *private_path;

  // Copies starting at the same moment take turns here, so only one of them can find no
  // listener, remove what a dead copy left behind, and become the running copy.
  const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    return nullptr;
  }
  struct LockRelease {
    int fd;
    ~LockRelease() { ::close(fd); }
  } release{lock};

  hand_over_result = hand_over(path, arguments, cwd);
  if (hand_over_result != HandOver::none) return nullptr;
  ::unlink(path.c_str());
  sockaddr_un address;
  const int fd = socket_for(path, address);
  if (fd < 0) return nullptr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 8) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto parts = std::make_unique<Parts>();
  parts->fd = fd;
  parts->path = path;
  parts->on_later_start = std::move(on_later_start);
  parts->watch = g_unix_fd_add(
      fd, G_IO_IN,
      [](int listener, GIOCondition, gpointer data) -> gboolean {
        take_one(listener, static_cast<Parts*>(data)->on_later_start);
        return G_SOURCE_CONTINUE;
      },
      parts.get());
  return std::unique_ptr<InstanceClaim>(new InstanceClaim(std::move(parts)));
}
