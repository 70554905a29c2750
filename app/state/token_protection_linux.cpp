#include "state/token_protection.h"

// On Linux the file itself is the protection: its folder is 0700 and the file 0600.
std::string protect_token(std::string_view token) { return std::string(token); }

std::optional<std::string> unprotect_token(std::string_view stored) { return std::string(stored); }
