#include "shell/linux/window/window_host.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "base/path_text.h"
#include "shell/linux/window/folder_dialog.h"
#include "shell/linux/window/line_socket.h"
#include "shell/linux/window/main_window.h"
#include "shell/linux/window/webkit_library.h"
#include "shell/window_host_protocol.h"

namespace {

// The window, its link to the program, and the page's calls the program has yet to answer.
class WindowHost {
 public:
  explicit WindowHost(int socket)
      : m_socket(
            socket, [this](std::string_view line) { received(line); },
            [](std::string) { gtk_main_quit(); }) {}

  std::expected<void, std::string> make_window() {
    auto window =
        WebKitMainWindow::create([this](const Json& message, std::unique_ptr<BridgeReply> reply) {
          const std::uint64_t id = m_next_call++;
          m_calls.emplace(id, std::move(reply));
          m_socket.send(window_host_line({{"call", id}, {"message", message}}));
        });
    if (!window) return std::unexpected(window.error());
    m_window = std::move(*window);
    for (const char* signal : {"show", "hide"}) {
      g_signal_connect(
          m_window->gtk_window(), signal, G_CALLBACK(+[](GtkWidget* widget, WindowHost* self) {
            self->m_socket.send(
                window_host_line({{"visible", static_cast<bool>(gtk_widget_get_visible(widget))}}));
          }),
          this);
    }
    return {};
  }

  ~WindowHost() {
    if (m_window) g_signal_handlers_disconnect_by_data(m_window->gtk_window(), this);
  }

 private:
  void received(std::string_view line) {
    const Json message = parse_json_or_null(line);
    if (!message.is_object()) return;
    if (message.contains("show")) {
      m_window->show();
    } else if (const auto event = message.find("event");
               event != message.end() && event->is_string()) {
      m_window->deliver(event->get<std::string>(),
                        to_compact_json(message.value("payload", Json())));
    } else if (const auto reply = message.find("reply");
               reply != message.end() && reply->is_number_unsigned()) {
      answer(reply->get<std::uint64_t>(), message);
    } else if (const auto dialog = message.find("choose_folder");
               dialog != message.end() && dialog->is_number_unsigned()) {
      choose(*dialog, message);
    }
  }

  void answer(std::uint64_t id, const Json& message) {
    const auto call = m_calls.find(id);
    if (call == m_calls.end()) return;
    auto reply = std::move(call->second);
    m_calls.erase(call);
    if (const auto error = message.find("error"); error != message.end() && error->is_string()) {
      reply->reject(error->get<std::string>());
    } else {
      reply->resolve(message.value("value", Json()));
    }
  }

  void choose(const Json& id, const Json& message) {
    const Json start = message.value("start", Json());
    std::optional<std::filesystem::path> folder;
    if (start.is_string()) folder = path_from_text(start.get<std::string>());
    const Json title = message.value("title", Json(""));
    ::choose_folder(m_window->gtk_window(), title.is_string() ? title.get<std::string>() : "",
                    folder, [this, id](std::optional<std::string> chosen) {
                      m_socket.send(window_host_line(
                          {{"folder", id}, {"path", chosen ? Json(*chosen) : Json(nullptr)}}));
                    });
  }

  LineSocket m_socket;
  std::unique_ptr<WebKitMainWindow> m_window;
  std::uint64_t m_next_call = 1;
  std::map<std::uint64_t, std::unique_ptr<BridgeReply>> m_calls;
};

// Said before the main loop runs, so written straight away.
void tell_failure(const std::string& why) {
  const std::string line = window_host_line({{"failed", why}});
  (void)::send(kWindowHostSocketFd, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace

int run_window_host(int argc, char** argv) {
  struct stat socket_state {};
  if (::fstat(kWindowHostSocketFd, &socket_state) != 0 || !S_ISSOCK(socket_state.st_mode)) {
    std::fprintf(stderr, "%s is only for the program's own use\n", kWindowHostOption.data());
    return 2;
  }
  // WebKit's own processes must not inherit the link, or it would outlive this process.
  ::fcntl(kWindowHostSocketFd, F_SETFD, FD_CLOEXEC);
  // The socket's end already tells of the program's end; this covers a host too busy to read.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);

  if (!gtk_init_check(&argc, &argv)) {
    tell_failure("the display cannot be opened");
    return 1;
  }
  // The page is small and mostly still, so WebKit draws it without GL compositing: its first paint
  // comes sooner and the window's processes hold about a quarter less memory. WebKitGTK takes this
  // only from its environment, which its processes inherit; a setting of the user's own stays.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  if (const auto library = load_webkit_library(); !library) {
    tell_failure(library.error());
    return 1;
  }
  auto host = std::make_unique<WindowHost>(kWindowHostSocketFd);
  if (const auto made = host->make_window(); !made) {
    tell_failure(made.error());
    return 1;
  }
  gtk_main();
  return 0;
}
