#pragma once

// Runs the desktop program: one copy per user, the window, the tray and the background work.
// Returns the process's exit status.
int run_desktop(int argc, char** argv);
