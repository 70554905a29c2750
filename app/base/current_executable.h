#pragma once

#include <filesystem>

// The running program's own file, as an absolute path; empty when it cannot be found.
std::filesystem::path current_executable();
