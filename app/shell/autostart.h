#pragma once

// Start with the desktop session, for the current user, launching with exactly --minimized.

#include <expected>
#include <filesystem>
#include <string>

std::expected<void, std::string> enable_autostart(const std::filesystem::path& executable);
std::expected<void, std::string> disable_autostart();
bool autostart_enabled();
