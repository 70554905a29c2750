#pragma once

#include <filesystem>

// The running program's own file, as an absolute path, as it was when first asked (call it at
// start-up); empty when it cannot be found.
std::filesystem::path current_executable();
