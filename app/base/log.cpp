#include "base/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>

#include "base/file_io.h"
#include "base/unicode_text.h"

namespace {

constexpr std::size_t kFileSize = 512 * 1024;
constexpr std::size_t kOlderFiles = 2;
constexpr std::size_t kLongestLine = 4096;

// Swapped whole, so a thread that is writing keeps the logger it took until its line is done.
std::atomic<std::shared_ptr<spdlog::logger>> g_logger;

spdlog::level::level_enum spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::info:
      return spdlog::level::info;
    case LogLevel::warning:
      return spdlog::level::warn;
    case LogLevel::error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

}  // namespace

bool open_log(const std::filesystem::path& file) {
  if (!create_folders(file.parent_path(), FileAccess::owner_only)) return false;
  spdlog::file_event_handlers handlers;
  // The log and its older copies are the program's own files in its own folder: a link found at
  // one of their names is not followed (lines would be added to wherever it points) but replaced.
  handlers.before_open = [](const spdlog::filename_t& name) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(name, error))) {
      std::filesystem::remove(name, error);
    }
  };
  handlers.after_open = [](const spdlog::filename_t&, std::FILE* opened) {
    keep_from_child_processes(opened);
  };
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        file.native(), kFileSize, kOlderFiles, false, std::move(handlers));
    auto logger = std::make_shared<spdlog::logger>("program", std::move(sink));
    // One line end on every system, so the file reads the same wherever it was written.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%d %H:%M:%S.%e %l %v", spdlog::pattern_time_type::local, std::string("\n")));
    logger->set_level(spdlog::level::info);
    // Lines reach the file at once: the program may be ended at any moment (Quit, an update).
    logger->flush_on(spdlog::level::info);
    g_logger.store(std::move(logger));
    return true;
  } catch (const spdlog::spdlog_ex&) {
    return false;
  }
}

void close_log() { g_logger.store(nullptr); }

void write_log(LogLevel level, std::string_view text) {
  const auto logger = g_logger.load();
  if (!logger) return;
  try {
    // Whatever a line quotes (a file's name, a site's text), it stays one line of bounded size.
    logger->log(spdlog_level(level), "{}", log_safe(text, kLongestLine));
  } catch (const spdlog::spdlog_ex&) {
    // A full disk must not stop the program; the line is lost.
  }
}

std::string log_safe(std::string_view text, std::size_t limit) {
  std::string safe;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Cut only where a character starts, so the line stays valid UTF-8.
    if (safe.size() >= limit && (byte & 0xC0) != 0x80) {
      safe += fmt::format("\u2026 ({} more bytes)", text.size() - i);
      break;
    }
    // Line separators and bidirectional overrides forge lines and reorder them in a viewer as
    // well as control bytes do.
    const Utf8Character character = utf8_character_at(text, i);
    if (byte < 0x20 || byte == 0x7f) {
      safe += fmt::format("\\x{:02x}", byte);
    } else if (character.length != 0 && is_invisible_control(character.code_point)) {
      safe += fmt::format("\\u{{{:04x}}}", static_cast<std::uint32_t>(character.code_point));
      i += character.length;
      continue;
    } else {
      safe += text[i];
    }
    ++i;
  }
  return safe;
}
