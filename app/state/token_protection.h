#pragma once

// The pairing token is a secret. Where the platform can protect it for the current user
// (Windows: DPAPI), the settings file holds the protected form in the same "token" field.

#include <optional>
#include <string>
#include <string_view>

// The form to store in the file.
std::string protect_token(std::string_view token);

// The token from its stored form. A plain token from an older file is returned as it is; a
// protected value that cannot be opened (another user, another machine) gives none.
std::optional<std::string> unprotect_token(std::string_view stored);
