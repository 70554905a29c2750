#pragma once

// String values under HKEY_CURRENT_USER: the per-user registrations (link scheme, autostart).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// Creates the key (and its parents) as needed and sets the REG_SZ value; an empty name is the
// key's default value.
std::expected<void, std::string> write_user_string(std::string_view key, std::string_view name,
                                                   std::string_view value);

// The REG_SZ value, or none when the key or value is missing or not a string.
std::optional<std::string> read_user_string(std::string_view key, std::string_view name);

// Removes the value; a value that is already gone is not a failure.
std::expected<void, std::string> delete_user_value(std::string_view key, std::string_view name);
