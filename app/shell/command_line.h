#pragma once

// The arguments the program answers without starting: --help and --version print their text and
// the process ends with 0, touching nothing (no settings, no registrations, no running copy).

#include <optional>
#include <span>
#include <string>

// The text to print when an argument after the program path is exactly "--help" or "--version";
// none when the program should start.
std::optional<std::string> command_line_answer(std::span<const std::string> arguments);
