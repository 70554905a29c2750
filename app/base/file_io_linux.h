#pragma once

// Linux-only form of the atomic whole-file write, for a file that needs a mode of its own (an
// installed program keeps its predecessor's permissions).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

std::expected<void, std::string> write_file_atomically_with_mode(const std::filesystem::path& path,
                                                                 std::string_view bytes,
                                                                 mode_t mode);
