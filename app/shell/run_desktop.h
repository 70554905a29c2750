#pragma once

// Runs the desktop program: one copy per user, the window, the tray and the background work, on
// this OS's event loop. Returns the process's exit status.
int run_desktop(int argc, char** argv);
