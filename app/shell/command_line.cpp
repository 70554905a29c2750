#include "shell/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "state/shipped_settings.h"

namespace {

constexpr std::array<std::string_view, 4> kOptions = {"--minimized", "--help", "-h", "--version"};

std::string usage() {
  return fmt::format("Usage: {0} [--minimized] [{1}://pair?code=CODE]\n", shipped::kPackageName,
                     shipped::kLinkScheme);
}

}  // namespace

std::optional<CommandLineAnswer> command_line_answer(std::span<const std::string> arguments) {
  const auto given = arguments.size() > 1 ? arguments.subspan(1) : std::span<const std::string>();
  // Anything else that looks like an option; a link, or any other word, is not one.
  const auto unknown = std::ranges::find_if(given, [](const std::string& argument) {
    return argument.starts_with('-') && std::ranges::find(kOptions, argument) == kOptions.end();
  });
  if (unknown != given.end()) {
    return CommandLineAnswer{
        fmt::format("{}: unknown option {}\n{}", shipped::kPackageName, *unknown, usage()),
        2, true};
  }
  const auto has = [&](std::string_view option) { return std::ranges::find(given, option) != given.end(); };
  const std::string version = fmt::format("{} {}\n", shipped::kProductName, shipped::kVersion);
  if (has("--help") || has("-h")) {
    return CommandLineAnswer{
        version + fmt::format(
            "Links your World of Warcraft folders to the site: installs the add-on into each game\n"
            "folder and uploads its saved file when the game writes it.\n"
            "\n"
            "{}"
            "\n"
            "  --minimized  start in the tray with the window hidden\n"
            "  -h, --help   print this text and exit\n"
            "  --version    print the version and exit\n"
            "\n"
            "One copy runs per user: a later start brings its window forward and hands a link\n"
            "over; a later start with --minimized leaves the window as it is.\n",
            usage())};
  }
  if (has("--version")) return CommandLineAnswer{version};
  return std::nullopt;
}
