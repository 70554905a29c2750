#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "game/folder_case.h"
#include "sync/saved_file_watcher.h"

namespace {

namespace fs = std::filesystem;

// What each watched folder is, for reading its events. The game writes a saved file as a new file
// renamed over the old one (a moved-to event) or in place (a close-write event); the folders above
// are watched only for new folders, so a new account, or an account's first SavedVariables folder,
// is watched from the moment it appears. The game folder and WTF are watched for a WTF or an
// accounts folder that appears (the game's first start, or one made again after the old one was
// renamed away, which a watch follows to its new name), and then the game folder is set up anew.
enum class Kind { game, wtf, accounts, account, saved_variables };

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
constexpr std::uint32_t kMovableFolderMask = kFolderMask | IN_MOVE_SELF;
constexpr std::uint32_t kSavedVariablesMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;

std::uint32_t mask_of(Kind kind) {
  switch (kind) {
    case Kind::wtf:
    case Kind::accounts:
      return kMovableFolderMask;
    case Kind::saved_variables:
      return kSavedVariablesMask;
    case Kind::game:
    case Kind::account:
      break;
  }
  return kFolderMask;
}

struct Watch {
  Kind kind;
  fs::path path;
  fs::path game_dir;
};

struct Game {
  // Every folder below it that should be watched is: nothing to try again.
  bool complete = false;
};

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && !error;
}

class InotifyWatcher final : public SavedFileWatcher {
 public:
  InotifyWatcher(int inotify, int stop_event, Notify notify)
      : m_inotify(inotify), m_stop_event(stop_event), m_notify(std::move(notify)) {
    m_thread = std::thread([this] { read_events(); });
  }

  ~InotifyWatcher() override {
    const std::uint64_t one = 1;
    (void)!write(m_stop_event, &one, sizeof one);
    m_thread.join();
    close(m_inotify);
    close(m_stop_event);
  }

  std::expected<void, std::string> watch(const std::vector<fs::path>& game_dirs) override {
    std::scoped_lock lock(m_mutex);
    const std::set<fs::path> wanted(game_dirs.begin(), game_dirs.end());
    for (auto it = m_games.begin(); it != m_games.end();) {
      if (wanted.contains(it->first)) {
        ++it;
      } else {
        forget_game_locked(it->first);
        it = m_games.erase(it);
      }
    }
    for (const auto& game_dir : wanted) {
      Game& game = m_games[game_dir];
      if (!game.complete) game.complete = watch_game_locked(game_dir);
    }
    auto problem = std::exchange(m_problem, std::nullopt);
    if (problem) return std::unexpected(std::move(*problem));
    return {};
  }

 private:
  // False when something that exists could not be watched, so the next watch() tries again. A
  // game folder without its WTF or accounts folder yet is complete: the watches above it see the
  // folder appear.
  bool watch_game_locked(const fs::path& game_dir) {
    if (!add_locked(Kind::game, game_dir, game_dir)) return false;
    const fs::path wtf = child_ignoring_case(game_dir, "WTF");
    if (!is_folder(wtf)) return true;
    if (!add_locked(Kind::wtf, wtf, game_dir)) return false;
    const fs::path accounts = child_ignoring_case(wtf, "Account");
    if (!is_folder(accounts)) return true;
    if (!add_locked(Kind::accounts, accounts, game_dir)) return false;
    bool complete = true;
    std::error_code error;
    for (fs::directory_iterator it(accounts, error), end; !error && it != end;
         it.increment(error)) {
      complete = watch_account_locked(it->path(), game_dir) && complete;
    }
    return complete && !error;
  }

  bool watch_account_locked(const fs::path& account, const fs::path& game_dir) {
    if (!is_folder(account)) return true;
    if (!add_locked(Kind::account, account, game_dir)) return false;
    const fs::path saved_variables = child_ignoring_case(account, "SavedVariables");
    if (!is_folder(saved_variables)) return true;
    return add_locked(Kind::saved_variables, saved_variables, game_dir);
  }

  bool add_locked(Kind kind, const fs::path& path, const fs::path& game_dir) {
    // A folder reached from two game folders (one a symlink to the other, or a shared WTF) has one
    // watch: it keeps every mask asked of it, and serves each game folder until its last one goes.
    const int wd = inotify_add_watch(m_inotify, path.c_str(), mask_of(kind) | IN_MASK_ADD);
    if (wd < 0) {
      const int error = errno;
      if (!m_problem) {
        m_problem = fmt::format("cannot watch {}: {}{}", path_text(path), errno_text(error),
                                error == ENOSPC ? " (the system's limit of inotify watches)" : "");
      }
      return false;
    }
    std::vector<Watch>& owners = m_watches[wd];
    std::erase_if(owners, [&](const Watch& owner) { return owner.game_dir == game_dir; });
    owners.push_back(Watch{kind, path, game_dir});
    return true;
  }

  void forget_game_locked(const fs::path& game_dir) {
    for (auto it = m_watches.begin(); it != m_watches.end();) {
      std::erase_if(it->second, [&](const Watch& owner) { return owner.game_dir == game_dir; });
      if (it->second.empty()) {
        inotify_rm_watch(m_inotify, it->first);
        it = m_watches.erase(it);
      } else {
        ++it;
      }
    }
  }

  void read_events() {
    // Aligned for inotify_event, and large enough for many events per read.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    std::array<pollfd, 2> waits{pollfd{m_inotify, POLLIN, 0}, pollfd{m_stop_event, POLLIN, 0}};
    for (;;) {
      if (poll(waits.data(), waits.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[1].revents != 0) return;
      const ssize_t size = read(m_inotify, buffer.data(), buffer.size());
      if (size <= 0) {
        if (size < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      std::vector<fs::path> written;
      {
        std::scoped_lock lock(m_mutex);
        for (ssize_t offset = 0; offset < size;) {
          inotify_event event;
          std::memcpy(&event, buffer.data() + offset, sizeof event);
          const char* name = buffer.data() + offset + sizeof event;
          handle_locked(event, event.len ? std::string_view(name) : std::string_view(), written);
          offset += static_cast<ssize_t>(sizeof event + event.len);
        }
      }
      for (const auto& file : written) m_notify(file);
    }
  }

  void handle_locked(const inotify_event& event, std::string_view name,
                     std::vector<fs::path>& written) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost, a saved file's among them perhaps: one extra cycle costs little.
      written.emplace_back();
      return;
    }
    const auto found = m_watches.find(event.wd);
    if (found == m_watches.end()) return;
    if (event.mask & IN_IGNORED) {
      // The folder is gone; its game folders are set up again by a later watch() if it comes back.
      for (const Watch& owner : found->second) mark_incomplete_locked(owner.game_dir);
      m_watches.erase(found);
      return;
    }
    // A copy: setting a game folder up anew changes the table.
    const std::vector<Watch> owners = found->second;
    for (const Watch& owner : owners) handle_locked(owner, event, name, written);
  }

  void handle_locked(const Watch& watch, const inotify_event& event, std::string_view name,
                     std::vector<fs::path>& written) {
    if (event.mask & IN_MOVE_SELF) {
      rearm_game_locked(watch.game_dir, written);
      return;
    }
    const fs::path path = watch.path / name;
    switch (watch.kind) {
      case Kind::game:
        if (lower_case_text(name) == "wtf") rearm_game_locked(watch.game_dir, written);
        break;
      case Kind::wtf:
        if (lower_case_text(name) == "account") rearm_game_locked(watch.game_dir, written);
        break;
      case Kind::accounts:
        if (!watch_account_locked(path, watch.game_dir)) mark_incomplete_locked(watch.game_dir);
        note_saved_file_locked(child_ignoring_case(path, "SavedVariables"), written);
        break;
      case Kind::account:
        if (lower_case_text(name) == "savedvariables") {
          if (!add_locked(Kind::saved_variables, path, watch.game_dir)) {
            mark_incomplete_locked(watch.game_dir);
          }
          note_saved_file_locked(path, written);
        }
        break;
      case Kind::saved_variables:
        if (!(event.mask & IN_ISDIR) && is_saved_file_name(name)) written.push_back(path);
        break;
    }
  }

  // The game folder's WTF or accounts folder came or went: its watches are set up anew, and the
  // saved files already in the folders found are reported, since they were written unwatched.
  void rearm_game_locked(const fs::path& game_dir, std::vector<fs::path>& written) {
    const auto game = m_games.find(game_dir);
    if (game == m_games.end()) return;
    forget_game_locked(game_dir);
    game->second.complete = watch_game_locked(game_dir);
    for (const auto& [wd, owners] : m_watches) {
      for (const Watch& watch : owners) {
        if (watch.game_dir == game_dir && watch.kind == Kind::saved_variables) {
          note_saved_file_locked(watch.path, written);
        }
      }
    }
  }

  // A SavedVariables folder that appeared may already hold the saved file, written before its
  // watch was set up.
  static void note_saved_file_locked(const fs::path& saved_variables,
                                     std::vector<fs::path>& written) {
    if (!is_folder(saved_variables)) return;
    std::error_code error;
    for (fs::directory_iterator it(saved_variables, error), end; !error && it != end;
         it.increment(error)) {
      if (is_saved_file_name(path_text(it->path().filename()))) written.push_back(it->path());
    }
  }

  void mark_incomplete_locked(const fs::path& game_dir) {
    const auto game = m_games.find(game_dir);
    if (game != m_games.end()) game->second.complete = false;
  }

  const int m_inotify;
  const int m_stop_event;
  const Notify m_notify;
  // Guards only the tables below, shared by watch() and the reading thread; never held while
  // notifying.
  std::mutex m_mutex;
  std::map<fs::path, Game> m_games;
  std::map<int, std::vector<Watch>> m_watches;
  std::optional<std::string> m_problem;
  std::thread m_thread;
};

}  // namespace

std::expected<std::unique_ptr<SavedFileWatcher>, std::string> make_saved_file_watcher(
    SavedFileWatcher::Notify saved_file_written) {
  const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0) return std::unexpected("inotify_init1: " + errno_text(errno));
  const int stop_event = eventfd(0, EFD_CLOEXEC);
  if (stop_event < 0) {
    const int error = errno;
    close(inotify);
    return std::unexpected("eventfd: " + errno_text(error));
  }
  return std::make_unique<InotifyWatcher>(inotify, stop_event, std::move(saved_file_written));
}
