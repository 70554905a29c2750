#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/current_executable.h"
#include "shell/command_line.h"
#include "shell/desktop.h"
#include "shell/instance_claim.h"
#include "shell/linux/desktop_platform.h"
#include "shell/linux/window/window_host.h"
#include "shell/run_desktop.h"
#include "shell/window_host_protocol.h"
#include "state/shipped_settings.h"

namespace {

struct Running {
  std::unique_ptr<LinuxDesktopPlatform> platform;
  std::unique_ptr<Desktop> desktop;
};

void report_start_failure(const std::string& error) {
  std::fprintf(stderr, "error while running %s: %s\n", std::string(shipped::kProductName).c_str(),
               error.c_str());
}

std::string current_folder() {
  char* folder = g_get_current_dir();
  std::string text(folder);
  g_free(folder);
  return text;
}

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  return arguments;
}

int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                    Running* running) {
  const auto arguments = arguments_of(command_line);
  if (g_application_command_line_get_is_remote(command_line)) {
    if (running->desktop) running->desktop->handle_later_start(arguments);
    return 0;
  }
  if (running->desktop) return 0;
  running->platform = std::make_unique<LinuxDesktopPlatform>();
  running->desktop =
      std::make_unique<Desktop>(*running->platform, make_http_client(), user_desktop_files());
  auto started = running->desktop->start(arguments);
  if (!started) {
    report_start_failure(started.error());
    g_application_quit(application);
    return 1;
  }
  // The program runs on with its window hidden, so it holds the application itself.
  g_application_hold(application);
  return 0;
}

// The tray program draws nothing with OpenGL, yet GTK sets up GLX when it opens an X display,
// which maps the GL driver (with software rendering, LLVM: about 30 MiB) for the program's whole
// life. The window host, which may want GL for its web view, starts without the switch.
bool open_display_without_gl(int& argc, char**& argv) {
  // A setting of the user's own is left as it is, for both.
  const bool ours = g_getenv("GDK_GL") == nullptr;
  if (ours) g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(&argc, &argv);
  if (ours) g_unsetenv("GDK_GL");
  return opened;
}

}  // namespace

int run_desktop(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // The program starts its own window host; that role never takes part in the one-copy rule.
  if (arguments.size() == 2 && arguments[1] == kWindowHostOption) {
    return run_window_host(argc, argv);
  }
  if (const auto answer = command_line_answer(arguments)) {
    std::fputs(answer->text.c_str(), answer->is_error ? stderr : stdout);
    return answer->status;
  }
  // Taken now, before an update can replace the file it names.
  (void)current_executable();
  Running running;
  // One copy per user comes first. With a session bus, GApplication hands a later start over to
  // the running copy; without one it would let every start run, so a private socket does it.
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  std::unique_ptr<InstanceClaim> claim;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_object_unref(bus);
  } else {
    HandOver hand_over = HandOver::none;
    claim = InstanceClaim::claim(
        std::string(shipped::kAppIdentifier), arguments, current_folder(),
        [&running](std::vector<std::string> later, std::string) {
          if (running.desktop) running.desktop->handle_later_start(later);
        },
        hand_over);
    if (hand_over == HandOver::taken) return 0;
    if (hand_over == HandOver::refused) {
      report_start_failure(refused_hand_over_text());
      return 1;
    }
    if (hand_over == HandOver::unsafe) {
      report_start_failure(fmt::format(
          "without a session bus it keeps to one copy through a folder only you can enter, and "
          "$XDG_RUNTIME_DIR/{0} and ~/.cache/{0} are not such folders (a link, or another "
          "user's). Remove them and start it again",
          shipped::kAppIdentifier));
      return 1;
    }
    flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  }

  if (!open_display_without_gl(argc, argv)) {
    report_start_failure("the display cannot be opened");
    return 1;
  }
  // A plain GApplication: the tray program has no window of its own for GtkApplication to manage.
  GApplication* application =
      g_application_new(std::string(shipped::kAppIdentifier).c_str(), flags);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &running);
  const int status = g_application_run(application, argc, argv);
  if (running.desktop) running.desktop->stop_tasks();
  running.desktop.reset();
  g_object_unref(application);
  return status;
}
