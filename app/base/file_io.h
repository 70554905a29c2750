#pragma once

// Whole-file reads and writes. A write never leaves a half-written file behind: it goes to a
// temporary file in the same folder, reaches the disk, and then replaces the target in one step.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The file's bytes, or a description of why they could not be read.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// The file's text when it is valid UTF-8; invalid UTF-8 is a failure like an unreadable file.
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

enum class FileAccess {
  everyone_reads,  // the platform's default permissions
  owner_only,      // secrets: only the current user may read or write
};

// Writes `bytes` as the whole new content of `path`, atomically. Does not create folders.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, FileAccess access);

// Creates the folder and its missing parents; with owner_only, folders it creates are private.
std::expected<void, std::string> create_folders(const std::filesystem::path& folder,
                                                FileAccess access);
