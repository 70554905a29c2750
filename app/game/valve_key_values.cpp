#include "game/valve_key_values.h"

#include <fmt/format.h>

#include "base/unicode_text.h"

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  std::expected<std::vector<KeyValue>, std::string> entries(int depth) {
    if (depth > kKeyValuesMostDepth) return fail("sections are nested too deeply");
    std::vector<KeyValue> entries;
    for (;;) {
      skip_space_and_comments();
      if (at_end()) {
        if (depth != 0) return fail("a section is not closed");
        return entries;
      }
      if (peek() == '}') {
        if (depth == 0) return fail("a '}' closes no section");
        ++m_at;
        return entries;
      }
      auto entry = this->entry(depth);
      if (!entry) return std::unexpected(entry.error());
      entries.push_back(std::move(*entry));
    }
  }

 private:
  std::expected<KeyValue, std::string> entry(int depth) {
    KeyValue entry;
    auto key = word();
    if (!key) return std::unexpected(key.error());
    entry.key = std::move(*key);
    skip_space_and_comments();
    if (at_end()) return fail("a key has no value");
    if (peek() == '{') {
      ++m_at;
      auto inner = entries(depth + 1);
      if (!inner) return std::unexpected(inner.error());
      entry.section = true;
      entry.entries = std::move(*inner);
    } else {
      auto value = word();
      if (!value) return std::unexpected(value.error());
      entry.value = std::move(*value);
    }
    skip_condition();
    return entry;
  }

  // A quoted string or a bare word.
  std::expected<std::string, std::string> word() {
    if (peek() == '{' || peek() == '}') return fail("a brace stands where a key or value belongs");
    if (peek() != '"') {
      const std::size_t start = m_at;
      while (!at_end() && !is_space(peek()) && peek() != '"' && peek() != '{' && peek() != '}') {
        ++m_at;
      }
      return std::string(m_text.substr(start, m_at - start));
    }
    ++m_at;
    std::string text;
    while (!at_end() && peek() != '"') {
      char c = m_text[m_at++];
      if (c == '\\' && !at_end()) {
        const char escaped = m_text[m_at++];
        c = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
      text += c;
    }
    if (at_end()) return fail("a quoted string is not closed");
    ++m_at;
    return text;
  }

  void skip_condition() {
    const std::size_t before = m_at;
    skip_space_and_comments();
    if (at_end() || peek() != '[') {
      m_at = before;
      return;
    }
    const std::size_t end = m_text.find(']', m_at);
    m_at = end == std::string_view::npos ? m_text.size() : end + 1;
  }

  void skip_space_and_comments() {
    while (!at_end()) {
      if (is_space(peek())) {
        ++m_at;
      } else if (m_text.substr(m_at).starts_with("//")) {
        const std::size_t end = m_text.find('\n', m_at);
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
      } else {
        return;
      }
    }
  }

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  bool at_end() const { return m_at >= m_text.size(); }
  char peek() const { return m_text[m_at]; }

  std::unexpected<std::string> fail(std::string_view what) const {
    return std::unexpected(fmt::format("{} (at byte {})", what, m_at));
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

const KeyValue* KeyValue::find(std::string_view wanted) const {
  for (const KeyValue& entry : entries) {
    if (lower_case_text(entry.key) == lower_case_text(wanted)) return &entry;
  }
  return nullptr;
}

std::expected<std::vector<KeyValue>, std::string> parse_key_values(std::string_view text) {
  return Reader(text).entries(0);
}
