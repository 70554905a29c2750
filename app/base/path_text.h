#pragma once

// Paths become text only here. The result is always valid UTF-8: bytes that are not UTF-8 (Linux)
// and lone surrogates (Windows) turn into U+FFFD, so a strange folder name can be shown and sent
// but never breaks a JSON document.

#include <filesystem>
#include <string>
#include <string_view>

std::string path_text(const std::filesystem::path& path);

// The inverse for text that came from the user or the settings file (UTF-8).
std::filesystem::path path_from_text(std::string_view utf8);

// Replaces every invalid UTF-8 sequence with U+FFFD (one per maximal invalid subpart).
std::string repair_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// UTF-16 to UTF-8, lone surrogates becoming U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
