#pragma once

// The window host: the program file started by its own tray program (window_process.h) to
// show the window. Only this role loads WebKitGTK. It talks to the program over the socket it
// inherits as kWindowHostSocketFd, in the lines of window_host_protocol.h, and ends when that
// socket closes: the program ended it, or the program itself has ended.

#include <span>
#include <string>

// Where the host finds its socket to the program.
inline constexpr int kWindowHostSocketFd = 3;

// Runs the host for the arguments `PROGRAM --window-host`; its exit status. Started any other
// way (by hand, without the program's socket) it refuses with 2.
int run_window_host(int argc, char** argv);
