#include "sync/saved_file_watcher_win.h"

#include <fmt/format.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "base/path_text.h"
#include "base/unicode_text.h"
#include "base/windows_text_win.h"
#include "sync/saved_file_watcher.h"

namespace {

namespace fs = std::filesystem;

bool is_saved_file_record(DWORD action, std::wstring_view relative) {
  if (action != FILE_ACTION_ADDED && action != FILE_ACTION_MODIFIED &&
      action != FILE_ACTION_RENAMED_NEW_NAME) {
    return false;
  }
  std::vector<std::wstring_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = relative.find(L'\\', start);
    parts.push_back(relative.substr(start, end - start));
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return parts.size() == 3 && lower_case_text(utf8_text(parts[1])) == "savedvariables" &&
         is_saved_file_name(utf8_text(parts[2]));
}

// One game folder's watch: its accounts folder open for ReadDirectoryChangesW, with the one read
// that is always outstanding on it.
struct Folder {
  HANDLE handle = INVALID_HANDLE_VALUE;
  fs::path accounts;
  OVERLAPPED overlapped{};
  // DWORD-aligned, as the records require; 64 KiB is the most a network folder can return.
  alignas(DWORD) std::array<std::byte, 64 * 1024> buffer;
  // No read is outstanding: the folder went away or could not be read again.
  bool failed = false;

  ~Folder() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr ULONG_PTR kWakeKey = 0;

bool start_read(Folder& folder) {
  folder.overlapped = OVERLAPPED{};
  return ReadDirectoryChangesW(folder.handle, folder.buffer.data(),
                               static_cast<DWORD>(folder.buffer.size()), TRUE, kChanges, nullptr,
                               &folder.overlapped, nullptr) != 0;
}

// One thread waits on a completion port for the reads of every folder; the folders themselves
// are opened and let go by watch() on the loop's thread.
class DirectoryChangesWatcher final : public SavedFileWatcher {
 public:
  DirectoryChangesWatcher(HANDLE port, Notify notify) : m_port(port), m_notify(std::move(notify)) {
    m_thread = std::thread([this] { read_changes(); });
  }

  ~DirectoryChangesWatcher() override {
    {
      std::scoped_lock lock(m_mutex);
      m_stopping = true;
      for (auto& [game_dir, folder] : m_folders) retire_locked(std::move(folder));
      m_folders.clear();
    }
    PostQueuedCompletionStatus(m_port, 0, kWakeKey, nullptr);
    m_thread.join();
    CloseHandle(m_port);
  }

  std::expected<void, std::string> watch(const std::vector<fs::path>& game_dirs) override {
    std::optional<std::string> problem;
    std::scoped_lock lock(m_mutex);
    const std::set<fs::path> wanted(game_dirs.begin(), game_dirs.end());
    for (auto it = m_folders.begin(); it != m_folders.end();) {
      if (wanted.contains(it->first) && !it->second->failed) {
        ++it;
      } else {
        retire_locked(std::move(it->second));
        it = m_folders.erase(it);
      }
    }
    for (const auto& game_dir : wanted) {
      if (m_folders.contains(game_dir)) continue;
      const fs::path accounts = game_dir / "WTF" / "Account";
      std::error_code error;
      if (!fs::is_directory(accounts, error)) continue;  // the game makes it on its first start
      auto folder = open_locked(accounts);
      if (folder) {
        m_folders.emplace(game_dir, std::move(*folder));
      } else if (!problem) {
        problem = std::move(folder.error());
      }
    }
    if (problem) return std::unexpected(std::move(*problem));
    return {};
  }

 private:
  std::expected<std::unique_ptr<Folder>, std::string> open_locked(const fs::path& accounts) {
    auto folder = std::make_unique<Folder>();
    folder->accounts = accounts;
    folder->handle =
        CreateFileW(accounts.c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    const auto failure = [&](const char* step) {
      return std::unexpected(fmt::format("cannot watch {}: {}: {}", path_text(accounts), step,
                                         windows_error_text(GetLastError())));
    };
    if (folder->handle == INVALID_HANDLE_VALUE) return failure("CreateFileW");
    if (!CreateIoCompletionPort(folder->handle, m_port, reinterpret_cast<ULONG_PTR>(folder.get()),
                                0)) {
      return failure("CreateIoCompletionPort");
    }
    if (!start_read(*folder)) return failure("ReadDirectoryChangesW");
    return folder;
  }

  // A folder with a read outstanding lives on until that read's completion arrives (cancelled
  // or not), since the system writes into its buffer until then.
  void retire_locked(std::unique_ptr<Folder> folder) {
    if (folder->failed) return;
    CancelIoEx(folder->handle, &folder->overlapped);
    Folder* key = folder.get();
    m_retired.emplace(key, std::move(folder));
  }

  void read_changes() {
    for (;;) {
      DWORD size = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      const bool done = GetQueuedCompletionStatus(m_port, &size, &key, &overlapped, INFINITE);
      if (!overlapped && !done) return;  // the port itself failed
      std::vector<fs::path> written;
      {
        std::scoped_lock lock(m_mutex);
        if (overlapped)
          handle_completion_locked(reinterpret_cast<Folder*>(key), done, size, written);
        if (m_stopping && m_retired.empty()) return;
      }
      for (const auto& file : written) m_notify(file);
    }
  }

  void handle_completion_locked(Folder* folder, bool done, DWORD size,
                                std::vector<fs::path>& written) {
    if (m_retired.erase(folder) != 0) return;
    if (!done) {
      // The folder was deleted or became unreadable: the next watch() opens it again.
      folder->failed = true;
      return;
    }
    if (size == 0) {
      // More changed than the buffer holds; a saved file may be among them.
      written.emplace_back();
    } else {
      for (const auto& relative : saved_files_in_records(folder->buffer.data(), size)) {
        written.push_back(folder->accounts / relative);
      }
    }
    if (!start_read(*folder)) folder->failed = true;
  }

  const HANDLE m_port;
  const Notify m_notify;
  // Guards only the folders below, shared by watch() and the completion thread; never held while
  // notifying.
  std::mutex m_mutex;
  std::map<fs::path, std::unique_ptr<Folder>> m_folders;
  // Let go of, waiting for their last completion; found by the completion key.
  std::map<Folder*, std::unique_ptr<Folder>> m_retired;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace

std::vector<fs::path> saved_files_in_records(const std::byte* records, std::size_t size) {
  std::vector<fs::path> files;
  constexpr std::size_t kHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  for (std::size_t offset = 0; offset + kHeader <= size;) {
    FILE_NOTIFY_INFORMATION record;
    std::memcpy(&record, records + offset, kHeader);
    const std::size_t name_bytes = record.FileNameLength;
    if (offset + kHeader + name_bytes > size) break;
    std::wstring name(name_bytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), records + offset + kHeader, name.size() * sizeof(wchar_t));
    if (is_saved_file_record(record.Action, name)) files.emplace_back(name);
    if (record.NextEntryOffset == 0) break;
    offset += record.NextEntryOffset;
  }
  return files;
}

std::expected<std::unique_ptr<SavedFileWatcher>, std::string> make_saved_file_watcher(
    SavedFileWatcher::Notify saved_file_written) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!port)
    return std::unexpected("CreateIoCompletionPort: " + windows_error_text(GetLastError()));
  return std::make_unique<DirectoryChangesWatcher>(port, std::move(saved_file_written));
}
