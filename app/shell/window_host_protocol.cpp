/*
 * Turns a message into one line, and arriving bytes back into lines, holding an unfinished tail
 * between calls.
 */
#include "shell/window_host_protocol.h"

std::string window_host_line(const Json& message) { return to_compact_json(message) + '\n'; }

bool LineSplitter::feed(std::string_view bytes, std::vector<std::string>& lines) {
  if (m_broken) return false;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Checked before the append, so an overlong line is never stored; lines completed earlier in
    // the same call stay in `lines`.
    if (m_partial.size() + piece.size() > kWindowHostLineLimit) {
      m_broken = true;
      m_partial.clear();
      m_partial.shrink_to_fit();
      return false;
    }
    m_partial.append(piece);
    if (end == std::string_view::npos) break;
    lines.push_back(std::move(m_partial));
    m_partial.clear();
    bytes.remove_prefix(end + 1);
  }
  return true;
}
