#pragma once

// Where an answer's body goes while it arrives, for both HTTP clients: into memory or into the
// request's body file, never past the request's body limit. The clients hand it each piece.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"

class HttpBodySink {
 public:
  // Opens the request's body file when it has one; failure() tells when that did not work.
  HttpBodySink(const HttpRequest& request, std::string& body);

  // The length the answer announces: false at once when it is over the limit.
  bool expect(std::uint64_t announced_length);
  // One piece of the body; false when it takes the body over the limit or cannot be written.
  bool append(std::string_view piece);
  // Flushes and closes the file; false when the last bytes could not be written.
  bool finish();

  // Why the last call returned false; none while all is well.
  const std::optional<HttpFailure>& failure() const { return m_failure; }

 private:
  bool fail(HttpFailureKind kind, std::string detail);

  std::uint64_t m_limit;
  std::uint64_t m_received = 0;
  std::string& m_body;
  std::optional<std::ofstream> m_file;
  std::optional<HttpFailure> m_failure;
};
