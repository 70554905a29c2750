/*
 * Runs the program inside one GtkApplication, whose "command-line" signal drives everything. The
 * first command line sets up the desktop and holds the application, so the loop goes on without a
 * visible window. When the loop ends, the background tasks are stopped before the application is
 * released.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/desktop.h"
#include "shell/desktop_app_linux.h"
#include "shell/shipped_settings.h"

namespace {

struct Running {
  DesktopApp desktop;
  bool set_up = false;
};

void report_start_failure(const std::string& error) {
  std::fprintf(stderr, "error while running %s: %s\n", std::string(shipped::kProductName).c_str(),
               error.c_str());
}

// The array and its strings belong to the caller, so they are copied before being freed.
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
    running->desktop.app().shell.show_main_window();
    return 0;
  }
  if (running->set_up) return 0;
  running->set_up = true;
  auto started = running->desktop.set_up(GTK_APPLICATION(application), arguments);
  if (!started) {
    report_start_failure(started.error());
    g_application_quit(application);
    // The handler's result becomes the exit status of the start that sent the command line.
    return 1;
  }
  // The program runs on with its window hidden, so it holds the application itself.
  g_application_hold(application);
  return 0;
}

}  // namespace

int run_desktop(int argc, char** argv) {
  // Without a display this returns false where gtk_init would end the process, so the failure can
  // be reported.
  if (!gtk_init_check(&argc, &argv)) {
    report_start_failure("the display cannot be opened");
    return 1;
  }
  Running running;
  GtkApplication* application = gtk_application_new(std::string(shipped::kAppIdentifier).c_str(),
                                                    G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &running);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  running.desktop.stop_tasks();
  g_object_unref(application);
  return status;
}
