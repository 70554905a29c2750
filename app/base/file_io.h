#pragma once

// Whole-file reads and writes. A read takes only a regular file and stops at a size limit, so a
// FIFO, a device or an endless file met where a file should be cannot block or fill memory. A
// write never leaves a half-written file behind: it goes to a temporary file in the same folder,
// reaches the disk, and then replaces the target in one step.

#include <cstddef>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The most a small text file we read (a settings or desktop file, an add-on's .toc) may hold.
inline constexpr std::size_t kSmallFileLimit = 1024 * 1024;

// The file's bytes, or a description of why they could not be read. Anything but a regular file
// (checked on the opened file, which is opened without waiting for a writer) is refused, and so is
// a file larger than `max_bytes`.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::size_t max_bytes = kSmallFileLimit);

// The file's text when it is valid UTF-8; invalid UTF-8 is a failure like an unreadable file.
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path,
                                                       std::size_t max_bytes = kSmallFileLimit);

enum class FileAccess {
  everyone_reads,  // the platform's default permissions
  owner_only,      // secrets: only the current user may read or write
  as_before,       // a file of the user's own: the permissions it had; a new one the default
};

// Writes `bytes` as the whole new content of `path`, atomically. Does not create folders. A link
// at `path` is replaced by the new file, never followed: the program's own files and the add-on
// files in game folders must not be redirected to wherever a link points.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, FileAccess access);

// The same for a file the user may keep as a link into their own dotfiles (mimeapps.list): the
// link is followed to its final target, which is replaced atomically (or created when missing), so
// the link stays a link. Where the path or its links end in something other than a regular file,
// nothing is written.
std::expected<void, std::string> write_file_atomically_through_links(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access);

// Removes the temporary files a write of `path` left behind when the program was ended in the
// middle of it (only this file's own, by their name). Call it before anything writes `path`.
void remove_stale_temporaries(const std::filesystem::path& path);

// The folders in `parent` (a link to a folder counts), sorted by path; none when it cannot be
// listed.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& parent);

// Creates the folder and its missing parents; with owner_only, folders it creates are private.
std::expected<void, std::string> create_folders(const std::filesystem::path& folder,
                                                FileAccess access);

// Makes an existing folder private to the current user, whoever set its permissions before.
std::expected<void, std::string> make_folder_private(const std::filesystem::path& folder);

// Keeps a file the program holds open from the processes it starts (the window host, the browser,
// an installer), which have no business writing to it.
void keep_from_child_processes(std::FILE* file);
