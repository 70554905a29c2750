#pragma once

// The program's log: one small file that rotates by size, for the technical side of what went
// wrong (the window shows the user's side). Until a file is opened, lines go nowhere, so tests and
// tools that never open one stay silent. Never write a token or a saved file's content here.

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

enum class LogLevel { info, warning, error };

// Starts writing to `file` (its folder is made private if missing), keeping it and two older
// copies of at most 512 KiB each. Replaces any log opened before. False when the file cannot be
// opened; the program then runs without a log.
bool open_log(const std::filesystem::path& file);

// Stops writing and lets go of the file.
void close_log();

// One line, stamped with the time and level; control characters in `text` are escaped and a text
// over 4 KiB is cut. Safe from any thread.
void write_log(LogLevel level, std::string_view text);

// Text from outside (a site's answer, a file's name) made fit for one log line: control
// characters written as escapes, and cut after `limit` bytes, so it can neither forge lines nor
// crowd out the history.
std::string log_safe(std::string_view text, std::size_t limit = 300);

template <typename... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
  write_log(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_warning(fmt::format_string<Args...> format, Args&&... args) {
  write_log(LogLevel::warning, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
  write_log(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
}
