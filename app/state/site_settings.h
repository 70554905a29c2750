#pragma once

// Which site the program talks to, and how long it waits for it: read from the settings.

#include <chrono>
#include <string>

#include "state/settings.h"

inline constexpr std::chrono::milliseconds kSiteTimeout{30'000};

// The origin in use: the `site` setting or the built-in origin, without trailing slashes.
std::string site_url(const Settings& settings);
