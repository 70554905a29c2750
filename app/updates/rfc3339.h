#pragma once

// Checks that a text is an RFC 3339 date-time such as "2024-05-01T12:30:00Z" or
// "2024-05-01T12:30:00.5+02:00".

#include <expected>
#include <string>
#include <string_view>

// Nothing when the text is a valid date-time; otherwise what is wrong with it, such as
// "the 'month' component could not be parsed".
std::expected<void, std::string> check_rfc3339(std::string_view text);
