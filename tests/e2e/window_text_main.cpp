// window_text: prints what the running program's window shows, read through the accessibility
// bus as a screen reader reads it. Used by scripts/demo.
//
//   window_text [--wait-for TEXT] [--timeout SECONDS]
//
// With --wait-for, reads until some text in the window contains TEXT. Exit status 0 when the
// window was read (and showed TEXT), 1 when it was not within the time allowed (30 s unless
// --timeout says otherwise), 2 on a usage error.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "window_text.h"

int main(int argc, char** argv) {
  std::string wanted;
  int seconds = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--wait-for" && i + 1 < argc) {
      wanted = argv[++i];
    } else if (argument == "--timeout" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc() || end != value.data() + value.size() || seconds < 0) {
        std::fprintf(stderr, "window_text: --timeout needs whole seconds\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: window_text [--wait-for TEXT] [--timeout SECONDS]\n");
      return 2;
    }
  }
  const WindowWait wait =
      wait_for_window([&](const WindowView& view) { return wanted.empty() || view.shows(wanted); },
                      std::chrono::seconds(seconds));
  if (wait.last.items.empty()) {
    std::fprintf(stderr,
                 "window_text: the program's window was not found on the accessibility bus\n");
    return 1;
  }
  std::fputs(wait.last.describe().c_str(), stdout);
  if (!wait.held) {
    std::fprintf(stderr, "window_text: the window did not show \"%s\"\n", wanted.c_str());
    return 1;
  }
  return 0;
}
