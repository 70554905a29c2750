// Tolmarin Dezezaviv: the tray companion that links World of Warcraft folders to the site.

#include "shell/run_desktop.h"

int main(int argc, char** argv) { return run_desktop(argc, argv); }
