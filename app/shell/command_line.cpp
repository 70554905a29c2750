#include "shell/command_line.h"

#include <fmt/format.h>

#include <algorithm>

#include "state/shipped_settings.h"

std::optional<std::string> command_line_answer(std::span<const std::string> arguments) {
  const auto given = [&](std::string_view flag) {
    return arguments.size() > 1 && std::ranges::find(arguments.subspan(1), flag) != arguments.end();
  };
  const std::string version = fmt::format("{} {}\n", shipped::kProductName, shipped::kVersion);
  if (given("--help")) {
    return version + fmt::format(
        "Links your World of Warcraft folders to the site: installs the add-on into each game\n"
        "folder and uploads its saved file when the game writes it.\n"
        "\n"
        "Usage: {0} [--minimized] [{1}://pair?code=CODE]\n"
        "\n"
        "  --minimized  start in the tray with the window hidden\n"
        "  --help       print this text and exit\n"
        "  --version    print the version and exit\n"
        "\n"
        "One copy runs per user: a later start brings its window forward and hands a link over.\n",
        shipped::kPackageName, shipped::kLinkScheme);
  }
  if (given("--version")) return version;
  return std::nullopt;
}
