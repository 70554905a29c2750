#pragma once

// Registering the program, for the current user, as the handler of its link scheme.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The text of a mimeapps.list with `desktop_id` as the default handler of `mime_type`, every
// other line kept as it was.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                 std::string_view desktop_id);

// Writes the desktop entry that starts the program with the link as its one argument and makes
// it the default handler of the scheme (Linux: $XDG_DATA_HOME/applications, mimeapps.list).
std::expected<void, std::string> register_link_scheme(const std::filesystem::path& executable);
