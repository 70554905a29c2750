#pragma once

// An HTTP(S) server on a random loopback port standing in for the site (and for update servers).
// It records every request and answers through a handler the test sets.

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_certificates.h"

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;

  std::size_t header_count(const std::string& name) const;
  std::string header(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};
  // In place of `body`: called again and again to write the next piece while the client reads,
  // until it returns false or the client has gone (an endless body, a slow drip). The answer
  // then announces `announced_length` when given, else it is chunked.
  std::function<bool(httplib::DataSink&)> stream = nullptr;
  std::optional<std::size_t> announced_length = std::nullopt;
};

class FakeSite {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  // Plain HTTP.
  FakeSite();
  // HTTPS with the given certificate.
  explicit FakeSite(const TestCertificates& certificates);
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  // "http://127.0.0.1:<port>" (or https).
  std::string origin() const;

  void set_handler(Handler handler);
  std::vector<RecordedRequest> requests() const;

  // From now on the site takes none of a request's body: once a request's headers are in it waits,
  // reading and answering nothing, until it is destroyed. A client sending a body larger than the
  // connection holds finds the site has stopped taking it part way. Such requests are not recorded.
  void stop_taking_bodies();

 private:
  void start();

  std::unique_ptr<httplib::Server> m_server;
  std::string m_scheme;
  int m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  Handler m_handler;
  std::vector<RecordedRequest> m_requests;
  bool m_taking_bodies = true;
  bool m_closing = false;
  std::condition_variable m_closed;
};
