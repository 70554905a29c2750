#pragma once

#include <string>

enum class ConsoleStream { output, error };

// A GUI program has no console: the text goes to the standard handle it was given (a redirection
// or a pipe), or else to the console of the program that started it, if any. False when it went
// nowhere.
bool write_to_console(ConsoleStream stream, const std::string& text);
