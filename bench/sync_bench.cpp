// What syncing costs (figures, not a test). The core runs against a loopback fake site served by a
// child process, so the site's own copies of what it receives never count toward the memory
// measured here.
//
//   UnchangedPass   an unforced run_sync over 4 game folders x 50 accounts, every saved file
//                   already uploaded: the cost of each 10-second poll while nothing changes.
//   DiscoveryPass   refresh_game_dirs over the same folders with the add-on already current: the
//                   cost of every 30th pass.
//   Upload20MB      a forced run_sync of one 20 MiB saved file: wall time per upload, and the peak
//                   resident memory above what the process held just before (the kernel's peak is
//                   reset through /proc/self/clear_refs), also as a multiple of the file's size.
//   RenameToSite    the background loop with the saved-file watcher running: from the rename that
//                   puts a new saved file in place, as the game does, to the site receiving it;
//                   median and worst of 20 (the site reports each upload's arrival time).
//   IdleCpu         the background loop over the 4 x 50 accounts for 30 s with nothing changing,
//                   after its first 5 s, watching off (0) and on (1): the process's CPU time per
//                   minute.
//
// Usage: scripts/bench-sync [build folder] [Google Benchmark options...]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/http_client.h"
#include "base/path_text.h"
#include "game/refresh_game_dirs.h"
#include "state/app_context.h"
#include "support/fake_shell.h"
#include "support/game_writes.h"
#include "support/temp_dir.h"
#include "sync/background_loop.h"
#include "sync/sync_cycle.h"

namespace {

namespace fs = std::filesystem;

using SteadyTime = std::chrono::steady_clock::time_point;

int g_site_port = 0;
// The read end of the pipe on which the site reports when each upload arrived.
int g_arrivals = -1;

// The child process: answers every upload with one character and keeps nothing. It writes the
// arrival time of each upload (the steady clock is the same across processes) to `arrivals`,
// dropping it when nobody reads them and the pipe is full.
[[noreturn]] void serve_site(int port_pipe, int arrivals) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  httplib::Server server;
  server.Post("/api/dezezaviv", [arrivals](const httplib::Request& request,
                                           httplib::Response& response) {
    if (request.body.find(R"("action":"upload")") != std::string::npos) {
      const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
      (void)!write(arrivals, &now, sizeof now);
    }
    response.set_content(request.body.empty() ? "{}" : R"({"characters":1})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (write(port_pipe, &port, sizeof port) != sizeof port) _exit(1);
  close(port_pipe);
  server.listen_after_bind();
  _exit(0);
}

// A saved file shaped like the game's: nested Lua tables with quoted keys, tabs and line ends
// (each of which the JSON body has to escape), grown character by character to `size` bytes.
std::string saved_file_text(std::size_t size) {
  std::string text =
      "DadideviViradorozSyncDB = {\n\t[\"addon\"] = \"1.3.1\",\n\t[\"characters\"] = {\n";
  for (int n = 0; text.size() + 8 < size; ++n) {
    text += fmt::format(
        "\t\t[\"Emberfall-Arin Vale {}\"] = {{\n\t\t\t[\"class\"] = \"WARRIOR\",\n"
        "\t\t\t[\"completed\"] = {{\n",
        n);
    for (int quest = 1; quest <= 60 && text.size() + 8 < size; ++quest) {
      text += fmt::format("\t\t\t\t{}, -- [{}]\n", quest * 37 + n, quest);
    }
    text +=
        "\t\t\t},\n\t\t\t[\"faction\"] = \"Alliance\",\n\t\t\t[\"level\"] = 18,\n"
        "\t\t\t[\"professions\"] = {\n\t\t\t\t{\n\t\t\t\t\t[\"name\"] = \"Mining\",\n"
        "\t\t\t\t\t[\"rank\"] = 70,\n\t\t\t\t}, -- [1]\n\t\t\t},\n\t\t},\n";
  }
  text += "\t},\n}\n";
  return text;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

fs::path saved_file(const fs::path& game, const std::string& account) {
  return game / "WTF" / "Account" / account / "SavedVariables" / "DadideviViradorozSync.lua";
}

// One paired program whose chosen game folder is `root`, talking to the child's fake site.
struct Program {
  explicit Program(const fs::path& root) {
    app.state.with_locked([&](AppRecord& record) {
      record.settings.token = "bench-token";
      record.settings.site = fmt::format("http://127.0.0.1:{}", g_site_port);
      record.settings.game_root = path_text(root);
      record.status.paired = true;
    });
    refresh_game_dirs(app);
  }

  FakeShell shell;
  SystemClock clock;
  TaskRunner tasks;
  std::unique_ptr<HttpClient> http = make_http_client();
  AppContext app{AppState(), shell, *http, clock, tasks, std::nullopt};
};

// 4 game folders x 50 accounts, each with a small saved file, all uploaded once.
struct ManyAccounts {
  ManyAccounts() {
    const fs::path root = dir / "World of Warcraft";
    const std::string text = saved_file_text(4096);
    for (const char* flavour : {"_retail_", "_classic_", "_classic_era_", "_ptr_"}) {
      fs::create_directories(root / flavour / "Interface");
      for (int account = 0; account < 50; ++account) {
        write_file(saved_file(root / flavour, fmt::format("ACCOUNT{:02}", account)), text);
      }
    }
    program = std::make_unique<Program>(root);
    const auto outcome = run_sync(program->app, true);
    uploaded = outcome ? outcome->files_sent : 0;
  }

  TempDir dir;
  std::unique_ptr<Program> program;
  std::uint64_t uploaded = 0;
};

ManyAccounts& many_accounts() {
  static ManyAccounts fixture;
  return fixture;
}

void UnchangedPass(benchmark::State& state) {
  auto& fixture = many_accounts();
  if (fixture.uploaded != 200)
    state.SkipWithError("the first forced pass did not upload 200 files");
  for (auto _ : state) {
    const auto total = run_sync(fixture.program->app, false);
    if (!total || total->files_sent != 0) state.SkipWithError("an unchanged pass uploaded something");
  }
  state.counters["files"] = 200;
}
BENCHMARK(UnchangedPass)->Unit(benchmark::kMicrosecond);

void DiscoveryPass(benchmark::State& state) {
  auto& fixture = many_accounts();
  for (auto _ : state) refresh_game_dirs(fixture.program->app);
  const auto dirs = status_snapshot(fixture.program->app.state).game_dirs;
  if (dirs.size() != 4 || dirs[0].accounts != 50) state.SkipWithError("unexpected folders");
}
BENCHMARK(DiscoveryPass)->Unit(benchmark::kMicrosecond);

std::size_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

bool reset_peak_memory() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

void Upload20MB(benchmark::State& state) {
  TempDir dir;
  const fs::path game = dir / "World of Warcraft" / "_retail_";
  fs::create_directories(game / "Interface");
  const fs::path file = saved_file(game, "ACCOUNT");
  write_file(file, saved_file_text(20u << 20));
  const double file_bytes = static_cast<double>(fs::file_size(file));
  Program program(dir / "World of Warcraft");

  double peak_extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    if (!reset_peak_memory()) state.SkipWithError("/proc/self/clear_refs is not writable");
    const std::size_t before = status_kib("VmRSS:");
    state.ResumeTiming();

    const auto total = run_sync(program.app, true);

    state.PauseTiming();
    const std::size_t peak = status_kib("VmHWM:");
    peak_extra = std::max(peak_extra, static_cast<double>(peak - std::min(peak, before)) * 1024);
    if (!total || total->files_sent != 1) state.SkipWithError("the upload failed");
    state.ResumeTiming();
  }
  state.counters["file_MiB"] = file_bytes / (1 << 20);
  state.counters["peak_extra_MiB"] = peak_extra / (1 << 20);
  state.counters["peak_extra_x_file"] = peak_extra / file_bytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes) * state.iterations());
}
BENCHMARK(Upload20MB)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void forget_arrivals() {
  std::int64_t time = 0;
  while (read(g_arrivals, &time, sizeof time) == sizeof time) {
  }
}

// The next upload's arrival at the site; none within 15 s.
std::optional<SteadyTime> next_arrival() {
  pollfd wait{g_arrivals, POLLIN, 0};
  std::int64_t time = 0;
  if (poll(&wait, 1, 15'000) != 1 || read(g_arrivals, &time, sizeof time) != sizeof time) {
    return std::nullopt;
  }
  return SteadyTime(std::chrono::steady_clock::duration(time));
}

// The background loop of a program, on a thread of its own for as long as this lives.
struct RunningLoop {
  RunningLoop(AppContext& app, SavedFileWatcherFactory make_watcher)
      : thread([&app, make_watcher](std::stop_token stop) {
          background_loop(app, make_watcher, stop);
        }) {}
  std::jthread thread;
};

std::expected<std::unique_ptr<SavedFileWatcher>, std::string> no_watcher(SavedFileWatcher::Notify) {
  return std::unexpected("watching is off");
}

void RenameToSite(benchmark::State& state) {
  TempDir dir;
  const fs::path game = dir / "World of Warcraft" / "_retail_";
  fs::create_directories(game / "Interface");
  const fs::path file = saved_file(game, "ACCOUNT");
  const std::string text = saved_file_text(64 * 1024);
  write_file(file, text);
  Program program(dir / "World of Warcraft");
  forget_arrivals();
  RunningLoop loop(program.app, make_saved_file_watcher);
  if (!next_arrival()) state.SkipWithError("the first pass uploaded nothing");

  std::vector<double> seconds;
  for (auto _ : state) {
    forget_arrivals();
    const SteadyTime renamed = std::chrono::steady_clock::now();
    write_like_the_game(file, text + "-- " + std::to_string(seconds.size()) + "\n");
    const auto arrived = next_arrival();
    if (!arrived) {
      state.SkipWithError("no upload within 15 s");
      break;
    }
    seconds.push_back(std::chrono::duration<double>(*arrived - renamed).count());
    state.SetIterationTime(seconds.back());
  }
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1000;
  state.counters["worst_ms"] = seconds.back() * 1000;
}
BENCHMARK(RenameToSite)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

void IdleCpu(benchmark::State& state) {
  auto& fixture = many_accounts();
  const bool watching = state.range(0) != 0;
  constexpr auto kIdle = std::chrono::seconds(30);
  double cpu = 0;
  for (auto _ : state) {
    RunningLoop loop(fixture.program->app, watching
                                               ? SavedFileWatcherFactory(make_saved_file_watcher)
                                               : SavedFileWatcherFactory(no_watcher));
    // The start (the first pass, setting up the watches) is not idle time.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu_before = process_cpu_seconds();
    std::this_thread::sleep_for(kIdle);
    cpu = process_cpu_seconds() - cpu_before;
    state.SetIterationTime(std::chrono::duration<double>(kIdle).count());
  }
  state.counters["cpu_ms_per_min"] = cpu * 1000 * 60 / std::chrono::duration<double>(kIdle).count();
}
BENCHMARK(IdleCpu)
    ->ArgName("watching")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Large blocks always come straight from the system and go back to it when freed, so every
  // upload's peak is measured from the same ground (glibc would otherwise raise its threshold
  // after the first free and keep later blocks in its heap, hiding them from the peak).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);

  int port_pipe[2];
  int arrivals[2];
  if (pipe(port_pipe) != 0 || pipe2(arrivals, O_NONBLOCK) != 0) return 1;
  const pid_t site = fork();
  if (site < 0) return 1;
  if (site == 0) {
    close(port_pipe[0]);
    close(arrivals[0]);
    serve_site(port_pipe[1], arrivals[1]);
  }
  close(port_pipe[1]);
  close(arrivals[1]);
  g_arrivals = arrivals[0];
  if (read(port_pipe[0], &g_site_port, sizeof g_site_port) != sizeof g_site_port) return 1;
  close(port_pipe[0]);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fmt::print("peak resident memory of the whole run: {:.1f} MiB\n",
             static_cast<double>(status_kib("VmHWM:")) / 1024);

  kill(site, SIGTERM);
  waitpid(site, nullptr, 0);
  return 0;
}
