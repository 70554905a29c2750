/*
 * Runs a real HTTP server on a free loopback port, in a thread of its own. A served request is
 * copied to a list, then given to the current handler, whose reply goes out whole, as a stream of
 * announced length, or in chunks. One mutex guards the list, the handler and the flags, which the
 * test and the server's threads share. After stop_taking_bodies, new requests are held unanswered
 * until the destructor lets them go.
 */
#include "support/fake_site.h"

#include <strings.h>

#include <stdexcept>

// Names are compared without regard to case, as HTTP header names are; a count above one shows a
// header sent twice.
std::size_t RecordedRequest::header_count(const std::string& name) const {
  std::size_t count = 0;
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) ++count;
  }
  return count;
}

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  // A missing header and one with an empty value look the same here; header_count tells them
  // apart.
  return "";
}

FakeSite::FakeSite() : m_server(std::make_unique<httplib::Server>()), m_scheme("http") { start(); }

void FakeSite::start() {
  // Unless a test says otherwise, every request succeeds as the site answers an upload.
  m_handler = [](const RecordedRequest&) { return FakeReply{200, R"({"characters":0})"}; };
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) recorded.headers.emplace(name, value);
    Handler handler;
    {
      std::scoped_lock lock(m_mutex);
      m_requests.push_back(recorded);
      // Copied so that it runs outside the lock: a slow handler does not hold up other requests,
      // and a handler may call requests() or set_handler(). Its own request is already in the list
      // by then.
      handler = m_handler;
    }
    const FakeReply reply = handler(recorded);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!reply.stream) {
      response.set_content(reply.body, reply.content_type.c_str());
    } else if (reply.announced_length) {
      response.set_content_provider(
          *reply.announced_length, reply.content_type,
          [stream = reply.stream](std::size_t, std::size_t, httplib::DataSink& sink) {
            return stream(sink);
          });
    } else {
      response.set_chunked_content_provider(
          reply.content_type,
          [stream = reply.stream](std::size_t, httplib::DataSink& sink) { return stream(sink); });
    }
  };
  m_server->Get(".*", serve);
  m_server->Post(".*", serve);
  // Called with the headers read and the body not yet.
  m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    std::unique_lock lock(m_mutex);
    if (m_taking_bodies) return httplib::Server::HandlerResponse::Unhandled;
    // Waiting releases the mutex, so the test can still use the site meanwhile. The held request
    // never reaches serve and so is not recorded.
    m_closed.wait(lock, [this] { return m_closing; });
    return httplib::Server::HandlerResponse::Handled;
  });
  // Binding before the thread starts makes the port known here and lets a failure be thrown to the
  // constructor's caller.
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("fake site: no port");
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // stop() is a no-op until the listen loop runs, so wait for it before handing out the origin.
  while (!m_server->is_running()) std::this_thread::yield();
}

FakeSite::~FakeSite() {
  {
    std::scoped_lock lock(m_mutex);
    // Set and announced before the server stops: a held request would otherwise keep its worker
    // waiting, and the join below would never return.
    m_closing = true;
  }
  m_closed.notify_all();
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string FakeSite::origin() const {
  return m_scheme + "://127.0.0.1:" + std::to_string(m_port);
}

void FakeSite::set_handler(Handler handler) {
  std::scoped_lock lock(m_mutex);
  // Takes effect from the next request that copies the handler; one already being answered
  // finishes with the old handler.
  m_handler = std::move(handler);
}

void FakeSite::stop_taking_bodies() {
  std::scoped_lock lock(m_mutex);
  m_taking_bodies = false;
}

std::vector<RecordedRequest> FakeSite::requests() const {
  std::scoped_lock lock(m_mutex);
  return m_requests;
}
