/*
 * Hands out a request's body piece by piece, counting down from the announced size; once the
 * source has failed, it is not read again.
 */
#include "base/http_body_feed.h"

#include <fmt/format.h>

#include <algorithm>

HttpBodyFeed::HttpBodyFeed(const HttpBodySource& source) : m_source(source), m_left(source.size) {}

std::optional<std::size_t> HttpBodyFeed::next(char* into, std::size_t room) {
  if (m_failure) return std::nullopt;
  if (m_left == 0) return 0;
  // Compared in 64 bits, so a large m_left isn't truncated first where size_t has 32.
  const auto asked = static_cast<std::size_t>(std::min<std::uint64_t>(room, m_left));
  const std::size_t given = m_source.read(into, asked);
  if (given == 0) {
    m_failure =
        HttpFailure{HttpFailureKind::other,
                    fmt::format("the request's body ended {} bytes short of the {} announced",
                                m_left, m_source.size)};
    return std::nullopt;
  }
  m_left -= given;
  return given;
}
