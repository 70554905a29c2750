/*
 * Collects an answer's body in the caller's string or in the request's file, counting it against
 * the limit. The first failure is kept and turns later calls away, so finish() can still be called
 * after one without hiding the cause.
 */
#include "base/http_body_sink.h"

#include <fmt/format.h>

#include "base/path_text.h"

HttpBodySink::HttpBodySink(const HttpRequest& request, std::string& body)
    : m_limit(request.body_limit), m_body(body) {
  if (!request.body_file) return;
  m_file.emplace(*request.body_file, std::ios::binary | std::ios::trunc);
  if (!*m_file) fail(HttpFailureKind::cannot_save, "cannot open " + path_text(*request.body_file));
}

bool HttpBodySink::fail(HttpFailureKind kind, std::string detail) {
  if (!m_failure) m_failure = HttpFailure{kind, std::move(detail)};
  return false;
}

bool HttpBodySink::expect(std::uint64_t announced_length) {
  if (m_failure) return false;
  if (announced_length > m_limit) {
    return fail(HttpFailureKind::too_large,
                fmt::format("the answer announces {} bytes, over the limit of {}",
                            announced_length, m_limit));
  }
  return true;
}

bool HttpBodySink::append(std::string_view piece) {
  if (m_failure) return false;
  // m_received never exceeds m_limit, so this subtraction can't wrap, while adding the sizes
  // could. With a limit of 1000 and 1000 received, one more byte gives 1 > 0 and the piece is
  // refused before any of it is stored.
  if (piece.size() > m_limit - m_received) {
    return fail(HttpFailureKind::too_large,
                fmt::format("the answer went past the limit of {} bytes", m_limit));
  }
  m_received += piece.size();
  if (!m_file) {
    m_body.append(piece);
    return true;
  }
  if (!m_file->write(piece.data(), static_cast<std::streamsize>(piece.size()))) {
    return fail(HttpFailureKind::cannot_save, "writing the body file failed");
  }
  return true;
}

bool HttpBodySink::finish() {
  if (m_failure) return false;
  if (!m_file) return true;
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  m_file->close();
  if (m_file->fail()) return fail(HttpFailureKind::cannot_save, "closing the body file failed");
  return true;
}
