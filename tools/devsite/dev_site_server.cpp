#include "dev_site_server.h"

#include <httplib.h>

#include "base/file_io.h"
#include "pages.h"

namespace {

// Lets a page use inline styles and nothing else: no scripts, images or outside files.
constexpr const char* kPageSecurity = "default-src 'none'; style-src 'unsafe-inline'";
// Uploads are whole saved files; the add-on caps what it keeps, so real ones stay far below this.
constexpr std::size_t kMaxBody = std::size_t{16} << 20;

void send_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(to_compact_json(body), "application/json");
}

void send_page(httplib::Response& response, const std::string& html) {
  response.set_header("Content-Security-Policy", kPageSecurity);
  response.set_content(html, "text/html; charset=utf-8");
}

// A download is named by one plain file name: letters, digits, ".", "_", "+" and "-", not
// starting with ".", so no request can leave the downloads folder or see hidden files.
bool is_plain_file_name(std::string_view name) {
  // The test of the first character also refuses "." and "..", which the allowed set alone would
  // let through.
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string_view name = host;
  if (name.starts_with("[")) {
    // An IPv6 address has colons of its own, so the port is looked for after the bracket:
    // "[::1]:8080" leaves ":8080" as the rest and "[::1]" as the name, while "[::1]x" is refused.
    const auto end = name.find(']');
    if (end == std::string_view::npos) return false;
    const std::string_view rest = name.substr(end + 1);
    if (!rest.empty() && !rest.starts_with(":")) return false;
    name = name.substr(0, end + 1);
  } else if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

DevSiteServer::DevSiteServer(DevSite& site, std::optional<std::filesystem::path> downloads)
    : m_site(site), m_downloads(std::move(downloads)) {}

// Destroying a thread that is still joinable would end the program, so the server is stopped
// first.
DevSiteServer::~DevSiteServer() { stop(); }

std::string DevSiteServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void DevSiteServer::add_routes(httplib::Server& server) {
  server.set_payload_max_length(kMaxBody);
  // Runs ahead of the routes; Unhandled lets routing go on, Handled ends the request with the 403.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (is_loopback_host(request.get_header_value("Host")))
      return httplib::Server::HandlerResponse::Unhandled;
    send_json(response, 403, Json{{"error", "This local site answers only to 127.0.0.1"}});
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post("/api/dezezaviv", [this](const httplib::Request& request,
                                       httplib::Response& response) {
    const ApiReply reply = m_site.answer(request.body, request.get_header_value("Authorization"));
    send_json(response, reply.status, reply.body);
  });
  // Without this route a GET here would be answered 404, as if the endpoint did not exist.
  server.Get("/api/dezezaviv", [](const httplib::Request&, httplib::Response& response) {
    send_json(response, 405, Json{{"error", "Use POST"}});
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    send_page(response, home_page());
  });
  server.Get("/journey", [this](const httplib::Request&, httplib::Response& response) {
    send_page(response, journey_page(m_site.last_upload()));
  });
  server.Get("/settings", [this](const httplib::Request&, httplib::Response& response) {
    send_page(response, settings_page(m_site.pairing_code(), m_site.pairing_link()));
  });
  server.Get(R"(/download/dezezaviv/([^/]+))", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
    const std::string name = request.matches[1];
    // The order matters: the folder must be set before it is dereferenced, and the name must pass
    // before it is used in a path.
    if (!m_downloads || !is_plain_file_name(name) ||
        !std::filesystem::is_regular_file(*m_downloads / name)) {
      send_json(response, 404, Json{{"error", "No such download"}});
      return;
    }
    auto bytes = read_whole_file(*m_downloads / name);
    // The file can still vanish or be unreadable after the check above, which gives a 500.
    if (!bytes) {
      send_json(response, 500, Json{{"error", bytes.error()}});
      return;
    }
    response.set_content(std::move(*bytes),
                         name == "latest.json" ? "application/json" : "application/octet-stream");
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // Answers of the handlers above keep their own bodies; only bare statuses get one here.
    if (!response.body.empty()) return;
    send_json(response, response.status,
              Json{{"error", response.status == 404 ? "Not found" : "Request refused"}});
  });
}

// Port 0 asks for any free port, and the result is the port in use. Binding happens here, not on
// the thread, so a taken port is reported to the caller. After a failure no server is left
// running, even if one was before.
std::expected<int, std::string> DevSiteServer::start(int port) {
  stop();
  auto server = std::make_unique<httplib::Server>();
  add_routes(*server);
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) return std::unexpected("no free port on 127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  m_port = port;
  m_server = std::move(server);
  // The thread holds a plain pointer, so m_server must stay in place until the thread is joined.
  m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
  // stop() does nothing until the listen loop runs, so the start waits for it.
  while (!m_server->is_running()) std::this_thread::yield();
  return m_port;
}

// Does nothing when no server is running, so repeated calls are fine. The loop is told to end,
// then the thread is joined, and only then is the server destroyed, because the thread uses it
// until it returns.
void DevSiteServer::stop() {
  if (!m_server) return;
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
}
