// devsite: a local stand-in for the Tolmarin site, for the demo, end-to-end tests and development.
//
//   devsite [--port N] [--downloads DIR]
//
// Listens on 127.0.0.1 only (a free port unless --port names one), prints its address, the
// pairing code and the matching link, logs every exchange on the endpoint, and runs until
// interrupted (Ctrl+C or SIGTERM).

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "base/path_text.h"
#include "dev_site.h"
#include "dev_site_server.h"

namespace {

std::mutex g_output;

void say(const std::string& line) {
  std::scoped_lock lock(g_output);
  std::fprintf(stdout, "devsite: %s\n", line.c_str());
  std::fflush(stdout);
}

int usage(const std::string& problem) {
  std::fprintf(stderr, "devsite: %s\nusage: devsite [--port N] [--downloads DIR]\n",
               problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::optional<std::filesystem::path> downloads;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        return usage("--port needs a number from 0 to 65535");
      }
    } else if (argument == "--downloads" && i + 1 < argc) {
      downloads = std::filesystem::path(argv[++i]);
      if (!std::filesystem::is_directory(*downloads)) {
        return usage("no folder " + path_text(*downloads));
      }
    } else if (argument == "-h" || argument == "--help") {
      usage("a local stand-in for the Tolmarin site");
      return 0;
    } else {
      return usage("unknown argument " + std::string(argument));
    }
  }

  // The signals are taken by sigwait below, so every thread started from here on blocks them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  DevSite site({}, [](const Exchange& exchange) {
    say(exchange.action + " -> " + std::to_string(exchange.status) + ": " + exchange.summary);
  });
  DevSiteServer server(site, downloads);
  const auto started = server.start(port);
  if (!started) {
    std::fprintf(stderr, "devsite: %s\n", started.error().c_str());
    return 1;
  }
  say("listening on " + server.origin() + " (loopback only)");
  say("pairing code " + site.pairing_code());
  say("pairing link " + site.pairing_link());
  say("pages " + server.origin() + "/journey and " + server.origin() + "/settings");
  if (downloads) say("downloads from " + path_text(*downloads));

  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  say("stopped");
  return 0;
}
