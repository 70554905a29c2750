#include "site/upload_body.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/json.h"

namespace {

constexpr std::string_view kOpening = R"({"action":"upload","lua":")";
constexpr std::string_view kClosing = R"("})";

// Each byte's escape, taken once from the one rule: a look-up here costs far less than asking the
// rule again for each of a large file's millions of bytes.
const std::array<std::string_view, 256>& escapes() {
  static const std::array<std::string_view, 256> table = [] {
    std::array<std::string_view, 256> escapes;
    for (std::size_t code = 0; code < escapes.size(); ++code) {
      escapes[code] = compact_json_escape(static_cast<char>(code));
    }
    return escapes;
  }();
  return table;
}

std::string_view escape_of(const std::array<std::string_view, 256>& escapes, char byte) {
  return escapes[static_cast<unsigned char>(byte)];
}

}  // namespace

UploadBody::UploadBody(std::string_view text)
    : m_text(text),
      // The string's size counts its two quotes, which the opening and closing hold.
      m_size(kOpening.size() + compact_json_string_size(text) - 2 + kClosing.size()),
      m_pending(kOpening) {}

std::size_t UploadBody::read(char* into, std::size_t room) {
  const auto& table = escapes();
  std::size_t written = 0;
  while (written < room) {
    if (!m_pending.empty()) {
      const std::size_t count = std::min(room - written, m_pending.size());
      std::memcpy(into + written, m_pending.data(), count);
      m_pending.remove_prefix(count);
      written += count;
    } else if (m_next < m_text.size()) {
      // The bytes that stand as they are go over in one run, up to the next one that is escaped.
      const std::size_t most = std::min(room - written, m_text.size() - m_next);
      std::size_t run = 0;
      while (run < most && escape_of(table, m_text[m_next + run]).empty()) ++run;
      std::memcpy(into + written, m_text.data() + m_next, run);
      written += run;
      m_next += run;
      if (run < most) m_pending = escape_of(table, m_text[m_next++]);
    } else if (!m_closed) {
      m_pending = kClosing;
      m_closed = true;
    } else {
      break;
    }
  }
  return written;
}

HttpBodySource UploadBody::source() {
  return {m_size, [this](char* into, std::size_t room) { return read(into, room); }};
}
