#pragma once

// What the two systems' whole-file reads and atomic writes share. Only file_io_*.cpp use it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

// A fresh name beside `path` for the temporary file of one atomic write: ".<name>.tmp-<digits>".
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Whether `name` is one that temporary_sibling gives for `path`.
bool is_temporary_name_of(const std::filesystem::path& name, const std::filesystem::path& path);

// Reads to the end through `read_some` (bytes read into the buffer, 0 at the end, negative on an
// error, which `error_text` then describes), holding at most `max_bytes`. `size_hint` (the size
// the file had when opened) sizes the buffer once, so a large file is never copied while it grows.
using ReadSome = std::function<std::int64_t(char* buffer, std::size_t room)>;
std::expected<std::string, std::string> read_to_limit(
    std::uint64_t size_hint, std::size_t max_bytes, const ReadSome& read_some,
    const std::function<std::string()>& error_text);

// The text of a failure for a file over `max_bytes`.
std::string too_large_text(std::size_t max_bytes);
