/*
 * Parses URL text into its parts, resolves it against an optional base, and writes the parts back
 * as text. Url::parse() builds a UrlParser for one run; its states read the cleaned input a byte
 * at a time, collect pieces in a shared buffer and store them in the Url under construction. A
 * state passes the current byte on to the next one by stepping the pointer back, because run()
 * moves it forward after each step. The first error ends the run, and no partial Url is returned.
 * The getters at the end only join the stored parts, and href() builds on host() and pathname().
 */
#include "base/url.h"

#include <array>
#include <cstddef>

#include "base/path_text.h"
#include "base/percent_encoding.h"
#include "base/url_host.h"

namespace {

// Lies outside the byte values 0 to 255, so the end of input can never be mistaken for a byte.
constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  // Empty for "file", which has no port: its states never lead to the port state.
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// The comparison is exact, so the scheme must already be in lower case, as the scheme states store
// it.
const SpecialScheme* find_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char ascii_lower(int c) { return char((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

// Only `a` is lowered; `lower_b` must be given in lower case.
bool ascii_iequals(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != lower_b[i]) return false;
  }
  return true;
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The two characters must be the whole first segment: "C|/x" and "C:" count, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || ascii_iequals(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || ascii_iequals(segment, ".%2e") || ascii_iequals(segment, "%2e.") ||
         ascii_iequals(segment, "%2e%2e");
}

// The standard's input preparation: strip leading and trailing C0 controls and spaces, then
// remove every tab and newline. Invalid UTF-8 first becomes U+FFFD so that every later step
// works on well-formed text.
std::string prepare_input(std::string_view raw) {
  // The repair has to come first, since the loops below look at single bytes and copy what they
  // keep.
  const std::string text = repair_utf8(raw);
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out += text[i];
  }
  return out;
}

}  // namespace

// The basic URL parser as a state machine over the prepared input's bytes. Every decision the
// standard makes is on ASCII code points, and bytes of other code points are only ever copied or
// percent-encoded, so working on UTF-8 bytes gives the same result as working on code points.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base)
      : m_input(prepare_input(input)), m_base(base) {}

  // Can be called once, as the result is moved out. The step at the end of input also runs, with
  // c() giving kEof, so states can finish what they hold. If such a step moves the pointer back,
  // the loop goes on and the next state sees the end too; parsing stops once a state accepts it.
  std::expected<Url, UrlError> run() {
    for (;;) {
      if (auto failed = step(); !failed) return std::unexpected(failed.error());
      // The size is cast to a signed type because the pointer may be -1 here, which as an unsigned
      // value would look like the end.
      if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) break;
      ++m_pointer;
    }
    return std::move(m_url);
  }

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  using Step = std::expected<void, UrlError>;

  int c() const {
    if (m_pointer < 0 || m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) return kEof;
    // Without the cast, a byte such as 0xFF could turn negative and be taken for kEof.
    return static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)]);
  }

  // The code points after c.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(m_pointer + 1);
    return next < m_input.size() ? std::string_view(m_input).substr(next) : std::string_view();
  }

  // The input from c on.
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(m_pointer);
    return here < m_input.size() ? std::string_view(m_input).substr(here) : std::string_view();
  }

  // Depends on the scheme stored so far, so it is false until a state has set one.
  bool is_special() const { return find_special_scheme(m_url.m_scheme) != nullptr; }
  bool is_slash_or_special_backslash(int ch) const {
    return ch == '/' || (ch == '\\' && is_special());
  }
  // End of an authority, host or port: EOF, "/", "?", "#", or "\" in a special URL.
  bool ends_authority(int ch) const {
    return ch == kEof || ch == '?' || ch == '#' || is_slash_or_special_backslash(ch);
  }

  void copy_base_authority() {
    m_url.m_username = m_base->m_username;
    m_url.m_password = m_base->m_password;
    m_url.m_host = m_base->m_host;
    m_url.m_port = m_base->m_port;
  }

  void shorten_path() {
    auto& path = m_url.m_path;
    if (m_url.m_scheme == "file" && path.size() == 1 &&
        is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  void start_query() {
    // An empty query differs from none: href() writes the "?" for the first and nothing for the
    // second. The caller is at the "?", which run() then steps over.
    m_url.m_query = std::string();
    m_state = State::query;
  }

  void start_fragment() {
    m_url.m_fragment = std::string();
    m_state = State::fragment;
  }

  Step step() {
    switch (m_state) {
      case State::scheme_start:
        return scheme_start_state();
      case State::scheme:
        return scheme_state();
      case State::no_scheme:
        return no_scheme_state();
      case State::special_relative_or_authority:
        return special_relative_or_authority_state();
      case State::path_or_authority:
        return path_or_authority_state();
      case State::relative:
        return relative_state();
      case State::relative_slash:
        return relative_slash_state();
      case State::special_authority_slashes:
        return special_authority_slashes_state();
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes_state();
      case State::authority:
        return authority_state();
      case State::host:
        return host_state();
      case State::port:
        return port_state();
      case State::file:
        return file_state();
      case State::file_slash:
        return file_slash_state();
      case State::file_host:
        return file_host_state();
      case State::path_start:
        return path_start_state();
      case State::path:
        return path_state();
      case State::opaque_path:
        return opaque_path_state();
      case State::query:
        return query_state();
      case State::fragment:
        return fragment_state();
    }
    // Every state returns from the switch, so this is reached only with a value outside the
    // enumeration.
    return std::unexpected(UrlError::invalid);
  }

  Step scheme_start_state() {
    if (is_ascii_alpha(c())) {
      m_buffer += ascii_lower(c());
      m_state = State::scheme;
    } else {
      m_state = State::no_scheme;
      --m_pointer;
    }
    return {};
  }

  Step scheme_state() {
    const int ch = c();
    if (is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
      m_buffer += ascii_lower(ch);
    } else if (ch == ':') {
      m_url.m_scheme = std::move(m_buffer);
      // A moved-from string has no guaranteed content, and the next states need an empty buffer.
      m_buffer.clear();
      if (m_url.m_scheme == "file") {
        // The order of these tests matters: "file" is special too, but has states of its own. A
        // special scheme equal to the base's may still be relative, as in "http:page", while a
        // different one always starts an authority.
        m_state = State::file;
      } else if (is_special() && m_base && m_base->m_scheme == m_url.m_scheme) {
        m_state = State::special_relative_or_authority;
      } else if (is_special()) {
        m_state = State::special_authority_slashes;
      } else if (remaining().starts_with('/')) {
        m_state = State::path_or_authority;
        // Skips the slash just seen, so the next state looks at what follows it.
        ++m_pointer;
      } else {
        m_url.m_opaque_path = std::string();
        m_state = State::opaque_path;
      }
    } else {
      // Not a scheme after all: start over from the first code point.
      m_buffer.clear();
      m_state = State::no_scheme;
      // run() raises this to 0, so the whole input is read again without a scheme.
      m_pointer = -1;
    }
    return {};
  }

  Step no_scheme_state() {
    // Without a base, a text with no scheme cannot be resolved. A base with an opaque path, such
    // as "mailto:x", has no segments to resolve against and accepts only a fragment: "#y" gives
    // "mailto:x#y".
    if (!m_base || (m_base->has_opaque_path() && c() != '#')) {
      return std::unexpected(UrlError::invalid);
    }
    if (m_base->has_opaque_path()) {
      m_url.m_scheme = m_base->m_scheme;
      m_url.m_opaque_path = m_base->m_opaque_path;
      m_url.m_query = m_base->m_query;
      start_fragment();
    } else if (m_base->m_scheme != "file") {
      m_state = State::relative;
      --m_pointer;
    } else {
      m_state = State::file;
      --m_pointer;
    }
    return {};
  }

  Step special_relative_or_authority_state() {
    // Two slashes mean a full URL with its own host; anything else is resolved against the base of
    // the same scheme.
    if (c() == '/' && remaining().starts_with('/')) {
      m_state = State::special_authority_ignore_slashes;
      ++m_pointer;
    } else {
      m_state = State::relative;
      --m_pointer;
    }
    return {};
  }

  Step path_or_authority_state() {
    if (c() == '/') {
      m_state = State::authority;
    } else {
      m_state = State::path;
      --m_pointer;
    }
    return {};
  }

  Step relative_state() {
    // Both states that lead here have checked that there is a base, so it is used without a test.
    m_url.m_scheme = m_base->m_scheme;
    const int ch = c();
    if (is_slash_or_special_backslash(ch)) {
      m_state = State::relative_slash;
      return {};
    }
    // From here on the base's values are defaults. An empty reference keeps its path and query but
    // not its fragment, "?" replaces the query, and "#" adds a fragment.
    copy_base_authority();
    m_url.m_path = m_base->m_path;
    m_url.m_query = m_base->m_query;
    if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEof) {
      m_url.m_query.reset();
      // Drops the base's last segment: "c" against "/a/b" leaves "a", and the path state then adds
      // "c", giving "/a/c".
      shorten_path();
      m_state = State::path;
      --m_pointer;
    }
    return {};
  }

  Step relative_slash_state() {
    const int ch = c();
    if (is_special() && (ch == '/' || ch == '\\')) {
      m_state = State::special_authority_ignore_slashes;
    } else if (ch == '/') {
      m_state = State::authority;
    } else {
      // A single slash keeps the base's host but not its path, which has not been copied at this
      // point.
      copy_base_authority();
      m_state = State::path;
      --m_pointer;
    }
    return {};
  }

  Step special_authority_slashes_state() {
    if (c() == '/' && remaining().starts_with('/')) {
      m_state = State::special_authority_ignore_slashes;
      ++m_pointer;
    } else {
      m_state = State::special_authority_ignore_slashes;
      --m_pointer;
    }
    return {};
  }

  Step special_authority_ignore_slashes_state() {
    if (c() != '/' && c() != '\\') {
      m_state = State::authority;
      --m_pointer;
    }
    return {};
  }

  Step authority_state() {
    const int ch = c();
    if (ch == '@') {
      // An earlier "@" turns out to be data, since the last one ends the credentials. In "a@b@h"
      // the first "@" stores "a" and the second adds "%40b" to it.
      if (m_at_sign_seen) m_buffer.insert(0, "%40");
      m_at_sign_seen = true;
      for (const char byte : m_buffer) {
        // Only the first ":" separates the name from the password. The flag is a member because
        // the credentials may arrive in several pieces.
        if (byte == ':' && !m_password_token_seen) {
          m_password_token_seen = true;
          continue;
        }
        std::string& target = m_password_token_seen ? m_url.m_password : m_url.m_username;
        append_percent_encoded(target, std::string_view(&byte, 1), PercentEncodeSet::userinfo);
      }
      m_buffer.clear();
    } else if (ends_authority(ch)) {
      if (m_at_sign_seen && m_buffer.empty()) return std::unexpected(UrlError::invalid);
      m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
      m_buffer.clear();
      m_state = State::host;
    } else {
      m_buffer += static_cast<char>(ch);
    }
    return {};
  }

  Step host_state() {
    const int ch = c();
    // A colon inside brackets belongs to an IPv6 address and does not start the port.
    if (ch == ':' && !m_inside_brackets) {
      if (m_buffer.empty()) return std::unexpected(UrlError::invalid);
      auto host = parse_url_host(m_buffer, !is_special());
      if (!host) return std::unexpected(host.error());
      m_url.m_host = std::move(*host);
      m_buffer.clear();
      m_state = State::port;
    } else if (ends_authority(ch)) {
      --m_pointer;
      // Special URLs must have a host; for other schemes the empty text is left to
      // parse_url_host() to judge.
      if (is_special() && m_buffer.empty()) return std::unexpected(UrlError::invalid);
      auto host = parse_url_host(m_buffer, !is_special());
      if (!host) return std::unexpected(host.error());
      m_url.m_host = std::move(*host);
      m_buffer.clear();
      m_state = State::path_start;
    } else {
      if (ch == '[') m_inside_brackets = true;
      if (ch == ']') m_inside_brackets = false;
      m_buffer += static_cast<char>(ch);
    }
    return {};
  }

  Step port_state() {
    const int ch = c();
    if (is_ascii_digit(ch)) {
      m_buffer += static_cast<char>(ch);
    } else if (ends_authority(ch)) {
      if (!m_buffer.empty()) {
        std::uint32_t port = 0;
        for (const char digit : m_buffer) {
          port = port * 10 + unsigned(digit - '0');
          // Checked after each digit, so the number cannot overflow however many digits come: the
          // largest value reached is 65535 * 10 + 9.
          if (port > 65535) return std::unexpected(UrlError::invalid);
        }
        const SpecialScheme* special = find_special_scheme(m_url.m_scheme);
        if (special && special->default_port == port) {
          m_url.m_port.reset();
        } else {
          m_url.m_port = static_cast<std::uint16_t>(port);
        }
        m_buffer.clear();
      }
      m_state = State::path_start;
      --m_pointer;
    } else {
      return std::unexpected(UrlError::invalid);
    }
    return {};
  }

  Step file_state() {
    m_url.m_scheme = "file";
    m_url.m_host = std::string();
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      m_state = State::file_slash;
    } else if (m_base && m_base->m_scheme == "file") {
      m_url.m_host = m_base->m_host;
      m_url.m_path = m_base->m_path;
      m_url.m_query = m_base->m_query;
      if (ch == '?') {
        start_query();
      } else if (ch == '#') {
        start_fragment();
      } else if (ch != kEof) {
        m_url.m_query.reset();
        if (!starts_with_windows_drive_letter(from_pointer())) {
          shorten_path();
        } else {
          m_url.m_path.clear();
        }
        m_state = State::path;
        --m_pointer;
      }
    } else {
      m_state = State::path;
      --m_pointer;
    }
    return {};
  }

  Step file_slash_state() {
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      m_state = State::file_host;
      return {};
    }
    if (m_base && m_base->m_scheme == "file") {
      m_url.m_host = m_base->m_host;
      if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->m_path.empty() &&
          is_normalized_windows_drive_letter(m_base->m_path[0])) {
        m_url.m_path.push_back(m_base->m_path[0]);
      }
    }
    m_state = State::path;
    --m_pointer;
    return {};
  }

  Step file_host_state() {
    const int ch = c();
    if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
      --m_pointer;
      if (is_windows_drive_letter(m_buffer)) {
        // The buffer is kept: the path state takes it as the drive letter segment.
        m_state = State::path;
      } else if (m_buffer.empty()) {
        m_url.m_host = std::string();
        m_state = State::path_start;
      } else {
        auto host = parse_url_host(m_buffer, !is_special());
        if (!host) return std::unexpected(host.error());
        if (*host == "localhost") host->clear();
        m_url.m_host = std::move(*host);
        m_buffer.clear();
        m_state = State::path_start;
      }
    } else {
      m_buffer += static_cast<char>(ch);
    }
    return {};
  }

  Step path_start_state() {
    const int ch = c();
    if (is_special()) {
      m_state = State::path;
      if (ch != '/' && ch != '\\') --m_pointer;
    } else if (ch == '?') {
      start_query();
    } else if (ch == '#') {
      start_fragment();
    } else if (ch != kEof) {
      m_state = State::path;
      if (ch != '/') --m_pointer;
    }
    return {};
  }

  Step path_state() {
    const int ch = c();
    if (ch == kEof || is_slash_or_special_backslash(ch) || ch == '?' || ch == '#') {
      const bool at_slash = is_slash_or_special_backslash(ch);
      // A finished segment is sorted here. When ".." or "." comes last, an empty segment is added
      // to keep the final slash: "/a/b/.." shortens to "a" and ends as "/a/". Followed by a slash,
      // neither leaves a segment of its own.
      if (is_double_dot_segment(m_buffer)) {
        shorten_path();
        if (!at_slash) m_url.m_path.emplace_back();
      } else if (is_single_dot_segment(m_buffer) && !at_slash) {
        m_url.m_path.emplace_back();
      } else if (!is_single_dot_segment(m_buffer)) {
        // Only the first segment can be a drive letter; "C|" is stored as "C:", the form that
        // shorten_path() recognises.
        if (m_url.m_scheme == "file" && m_url.m_path.empty() && is_windows_drive_letter(m_buffer)) {
          m_buffer[1] = ':';
        }
        m_url.m_path.push_back(m_buffer);
      }
      m_buffer.clear();
      if (ch == '?') start_query();
      if (ch == '#') start_fragment();
    } else {
      const char byte = static_cast<char>(ch);
      append_percent_encoded(m_buffer, std::string_view(&byte, 1), PercentEncodeSet::path);
    }
    return {};
  }

  Step opaque_path_state() {
    const int ch = c();
    // The path must already exist here, and scheme_state() creates it before choosing this state.
    std::string& path = *m_url.m_opaque_path;
    if (ch == '?' || ch == '#') {
      // Spaces that end the path are dropped, as they are at the end of the input, so that the
      // serialisation reads back as the same URL.
      while (path.ends_with(' ')) path.pop_back();
      if (ch == '?') start_query();
      if (ch == '#') start_fragment();
    } else if (ch != kEof) {
      const char byte = static_cast<char>(ch);
      append_percent_encoded(path, std::string_view(&byte, 1), PercentEncodeSet::c0_control);
    }
    return {};
  }

  Step query_state() {
    const int ch = c();
    if (ch == '#' || ch == kEof) {
      // The query is held back and encoded in one go at its end, with a set that depends on the
      // scheme.
      const PercentEncodeSet set =
          is_special() ? PercentEncodeSet::special_query : PercentEncodeSet::query;
      append_percent_encoded(*m_url.m_query, m_buffer, set);
      m_buffer.clear();
      if (ch == '#') start_fragment();
    } else {
      m_buffer += static_cast<char>(ch);
    }
    return {};
  }

  Step fragment_state() {
    const int ch = c();
    // No byte ends a fragment, so a further "#" is part of it and only the end of input stops the
    // parsing.
    if (ch != kEof) {
      const char byte = static_cast<char>(ch);
      append_percent_encoded(*m_url.m_fragment, std::string_view(&byte, 1),
                             PercentEncodeSet::fragment);
    }
    return {};
  }

  const std::string m_input;
  // Not owned and null when there is no base; it must stay alive until run() returns.
  const Url* m_base;
  Url m_url;
  State m_state = State::scheme_start;
  // Shared by the states, so each clears it before handing over, except where a drive letter is
  // passed on to the path state.
  std::string m_buffer;
  std::ptrdiff_t m_pointer = 0;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
};

std::expected<Url, UrlError> Url::parse(std::string_view input) {
  return UrlParser(input, nullptr).run();
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url& base) {
  return UrlParser(input, &base).run();
}

bool Url::is_special() const { return find_special_scheme(m_scheme) != nullptr; }

std::string Url::href() const {
  // The parts are stored already encoded, so they are joined as they are.
  std::string out = m_scheme + ":";
  if (m_host) {
    out += "//";
    if (!m_username.empty() || !m_password.empty()) {
      out += m_username;
      if (!m_password.empty()) out += ":" + m_password;
      out += "@";
    }
    out += host();
  } else if (!has_opaque_path() && m_path.size() > 1 && m_path[0].empty()) {
    // Without this, a path starting with an empty segment would read back as a host.
    out += "/.";
  }
  out += pathname();
  if (m_query) out += "?" + *m_query;
  if (m_fragment) out += "#" + *m_fragment;
  return out;
}

std::string Url::origin() const {
  if (m_scheme == "blob") {
    // A blob URL's origin is that of the URL its path names, when that is an http(s) URL.
    const auto inner = Url::parse(pathname());
    if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https")) return inner->origin();
    return "null";
  }
  if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" ||
      m_scheme == "wss") {
    return m_scheme + "://" + host();
  }
  return "null";
}

std::string Url::protocol() const { return m_scheme + ":"; }

std::string Url::host() const {
  if (!m_host) return "";
  // The port is absent when it is the scheme's default, since the parser does not store that one.
  if (!m_port) return *m_host;
  return *m_host + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const { return m_host.value_or(""); }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : ""; }

std::string Url::pathname() const {
  // An opaque path is returned whole, without a leading slash; a list of segments gets a slash
  // before each, and an empty list gives an empty text.
  if (m_opaque_path) return *m_opaque_path;
  std::string out;
  for (const std::string& segment : m_path) {
    out += '/';
    out += segment;
  }
  return out;
}

// A bare "?" gives an empty text here, just like no query, although href() keeps it.
std::string Url::search() const { return (m_query && !m_query->empty()) ? "?" + *m_query : ""; }

std::string Url::hash() const {
  return (m_fragment && !m_fragment->empty()) ? "#" + *m_fragment : "";
}
