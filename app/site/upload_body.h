#pragma once

// The body of an upload, {"action":"upload","lua":"<text>"}, written while the request is sent:
// the saved file's text is escaped piece by piece exactly as the compact JSON form escapes it, so
// a large file is held once and not beside an escaped copy of itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/http_client.h"

class UploadBody {
 public:
  // `text` is valid UTF-8 and must outlive the body.
  explicit UploadBody(std::string_view text);
  // The source hands out this object's own address.
  UploadBody(const UploadBody&) = delete;
  UploadBody& operator=(const UploadBody&) = delete;

  // Writes the next bytes at `into`, at most `room` of them; how many, 0 once all have been given.
  std::size_t read(char* into, std::size_t room);

  // This body for a request, with its whole size, known before any of it is written; it reads
  // from this object, which must outlive the request.
  HttpBodySource source();

 private:
  std::string_view m_text;
  std::uint64_t m_size;
  // Where the text's next byte is; the bytes before it are written or waiting in m_pending.
  std::size_t m_next = 0;
  // Bytes due before the text's next byte: the opening, the rest of an escape cut by the room
  // given, or the closing.
  std::string_view m_pending;
  bool m_closed = false;
};
