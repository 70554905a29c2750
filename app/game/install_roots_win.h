#pragma once

// The Windows registry read behind system_install_roots(), open for the tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/install_roots.h"

// The string value `value_name` of `key` in `hive`, opened for reading only and without a view
// flag: REG_SZ and REG_EXPAND_SZ literally (no expansion), REG_MULTI_SZ with its strings joined
// by line feeds, trailing NULs dropped. None when the key or value is missing or not a string.
std::optional<std::string> read_registry_string(RegistryHive hive, std::string_view key,
                                                std::string_view value_name);

// The names of the key's direct subkeys (no more than kMostUninstallEntries), none when it cannot
// be opened.
std::vector<std::string> read_registry_subkeys(RegistryHive hive, std::string_view key);
