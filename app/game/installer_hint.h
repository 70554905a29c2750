#pragma once

// What to try when the add-on cannot be written into a game folder: advice that depends on how
// each system guards its folders, so each supplies its own.

#include <string_view>

// One sentence that follows the installer's message in the window.
std::string_view installer_hint();
