#pragma once

// Why the program could not start, told to the user: in a message box titled with the program's
// name (a GUI program started by a double-click or at sign-in has no console anyone reads) and as
// one line on the standard error stream ("error while running <name>: <error>") for whoever
// started it from a console or a script. Returns when the box is closed.

#include <string>

void show_start_failure(const std::string& error);
