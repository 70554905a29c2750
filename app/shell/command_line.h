#pragma once

// The arguments the program answers without starting, touching nothing (no settings, no
// registrations, no running copy): --help (or -h) and --version print their text and end with 0;
// an option the program does not know is named on the error stream with the usage, and ends
// with 2, so a mistyped option never starts the program as if it had not been given.

#include <optional>
#include <span>
#include <string>

struct CommandLineAnswer {
  std::string text;
  int status = 0;
  bool is_error = false;  // for the error stream
};

// The answer to the arguments after the program path; none when the program should start.
std::optional<CommandLineAnswer> command_line_answer(std::span<const std::string> arguments);
