#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <io.h>

#include <algorithm>

#include "base/file_io.h"
#include "base/file_io_parts.h"
#include "base/path_text.h"
#include "base/windows_text_win.h"

namespace {

std::string last_error_text() { return windows_error_text(::GetLastError()); }

// Owner-only files and folders get a protected DACL granting the current user alone full
// access, the counterpart of 0600/0700 on Linux. Other files inherit their folder's permissions.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* sid_text = nullptr;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                 &sid_text)) {
      // P: not inheriting from the parent; OICI: what is created inside inherits the same rule.
      const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
      ::LocalFree(sid_text);
      ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &m_descriptor, nullptr);
    }
    ::CloseHandle(token);
    m_attributes.nLength = sizeof(m_attributes);
    m_attributes.lpSecurityDescriptor = m_descriptor;
    m_attributes.bInheritHandle = FALSE;
  }
  ~OwnerOnlySecurity() {
    if (m_descriptor) ::LocalFree(m_descriptor);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Null (the default permissions) when the descriptor could not be made.
  SECURITY_ATTRIBUTES* attributes() { return m_descriptor ? &m_attributes : nullptr; }

 private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
  SECURITY_ATTRIBUTES m_attributes{};
};

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : m_handle(handle) {}
  ~FileHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes) {
  // Others may go on writing, renaming or deleting the file (the game rewrites its saved files).
  // Backup semantics let a folder open too, so it is refused as a folder below rather than as
  // "access denied".
  const FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  // A reserved name such as NUL or CON opens a device, not a file on disk.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected("not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error_text());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::unexpected("is a folder");
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return read_to_limit(
      size, max_bytes,
      [&](char* buffer, std::size_t room) -> std::int64_t {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
        if (!::ReadFile(file.get(), buffer, chunk, &got, nullptr)) return -1;
        return got;
      },
      last_error_text);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, FileAccess access) {
  OwnerOnlySecurity security;
  SECURITY_ATTRIBUTES* attributes =
      access == FileAccess::owner_only ? security.attributes() : nullptr;
  const auto temporary = temporary_sibling(path);
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());

  const bool written = write_all(file, bytes) && ::FlushFileBuffers(file);
  const std::string write_error = written ? "" : last_error_text();
  const bool closed = ::CloseHandle(file);
  if (!written || !closed) {
    const std::string error = written ? last_error_text() : write_error;
    ::DeleteFileW(temporary.c_str());
    return std::unexpected(error);
  }
  // One step that replaces the old file, flushed before it returns: a crash leaves either the
  // old file or the whole new one.
  if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string error = last_error_text();
    ::DeleteFileW(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder,
                                                FileAccess access) {
  OwnerOnlySecurity security;
  SECURITY_ATTRIBUTES* attributes =
      access == FileAccess::owner_only ? security.attributes() : nullptr;
  // The root ("C:\", "\\server\share\") is never created, only what lies below it.
  std::filesystem::path partial = folder.root_path();
  for (const auto& part : folder.relative_path()) {
    if (part.empty()) continue;
    partial /= part;
    if (!::CreateDirectoryW(partial.c_str(), attributes) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::unexpected(path_text(partial) + ": " + last_error_text());
    }
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(path_text(folder) + ": not a folder");
  }
  return {};
}

std::expected<void, std::string> make_folder_private(const std::filesystem::path& folder) {
  OwnerOnlySecurity security;
  SECURITY_ATTRIBUTES* attributes = security.attributes();
  if (!attributes) return std::unexpected(path_text(folder) + ": " + last_error_text());
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) ||
      !present) {
    return std::unexpected(path_text(folder) + ": " + last_error_text());
  }
  // The same rule a private folder gets at creation; protected, so it no longer inherits what
  // the parent allows. The files inside take it on as their inherited rule.
  std::wstring name = folder.native();
  const DWORD result = ::SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  if (result != ERROR_SUCCESS) {
    return std::unexpected(path_text(folder) + ": " + windows_error_text(result));
  }
  return {};
}

void keep_from_child_processes(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  if (handle != INVALID_HANDLE_VALUE) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
}
