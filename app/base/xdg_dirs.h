#pragma once

// The XDG base folders of the current user (Linux only). Empty when neither the variable nor HOME
// gives an absolute path; the XDG rules ignore relative values.

#include <filesystem>

std::filesystem::path xdg_config_home();  // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path xdg_data_home();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path xdg_cache_home();   // $XDG_CACHE_HOME or ~/.cache
std::filesystem::path xdg_state_home();   // $XDG_STATE_HOME or ~/.local/state
