#pragma once

// Serves a DevSite over HTTP on the loopback interface only: the endpoint, the pages, and the
// update manifest with its packages from a folder made by packaging/sign-release.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dev_site.h"

namespace httplib {
class Server;
}

class DevSiteServer {
 public:
  // `downloads`: the folder holding latest.json and the packages; none serves no downloads.
  explicit DevSiteServer(DevSite& site,
                         std::optional<std::filesystem::path> downloads = std::nullopt);
  ~DevSiteServer();
  DevSiteServer(const DevSiteServer&) = delete;
  DevSiteServer& operator=(const DevSiteServer&) = delete;

  // Listens on 127.0.0.1 at `port`, or at a free port when it is 0, and serves on a thread of its
  // own until stop(). Gives the port, or why it could not listen. Starting again after stop()
  // serves the same site again (on the same port when asked for it).
  std::expected<int, std::string> start(int port = 0);
  void stop();

  int port() const { return m_port; }
  // "http://127.0.0.1:<port>".
  std::string origin() const;

 private:
  void add_routes(httplib::Server& server);

  DevSite& m_site;
  std::optional<std::filesystem::path> m_downloads;
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
};

// Whether a Host header names this machine's loopback interface ("127.0.0.1:8080",
// "localhost", "[::1]:80"). Requests naming any other host are refused, so a web page elsewhere
// cannot reach the site through a name that resolves to 127.0.0.1.
bool is_loopback_host(std::string_view host);
