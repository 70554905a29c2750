#pragma once

// Where a request's body comes from while it is sent, for both HTTP clients when the request has a
// body source: never more than the size announced, and a source that runs dry before it is a
// failure rather than an exchange left waiting for bytes that will never come.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/http_client.h"

class HttpBodyFeed {
 public:
  // `source` must outlive the feed.
  explicit HttpBodyFeed(const HttpBodySource& source);

  // Writes the next piece at `into`, at most `room` bytes, and tells how many: 0 once the whole
  // body has been given; none when the source gave nothing before the end (failure() tells why).
  std::optional<std::size_t> next(char* into, std::size_t room);

  // Why next() gave none; none while all is well.
  const std::optional<HttpFailure>& failure() const { return m_failure; }

 private:
  const HttpBodySource& m_source;
  std::uint64_t m_left;
  std::optional<HttpFailure> m_failure;
};
