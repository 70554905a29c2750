#include "updates/endpoint_url.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Characters no host may contain, opaque or not.
bool is_forbidden_host_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u == 0 || c == '\t' || c == '\n' || c == '\r') return true;
  return std::string_view(" #/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// Domains of special URLs additionally refuse controls, "%" and DEL (after percent-decoding).
bool is_forbidden_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || u <= 0x1f || c == '%' || u == 0x7f;
}

int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = 0;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Anything this large is out of range already; stop before the number could overflow.
    if (value > 0xFFFFFFFFull) return value;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// A host whose last label is a number must be a valid IPv4 address.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

bool valid_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    if (part.empty()) return false;
    const auto number = ipv4_number(part);
    if (!number) return false;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  return numbers.back() < limit;
}

bool valid_ipv6(std::string_view inside) {
  if (inside.find(':') == std::string_view::npos) return false;
  for (char c : inside) {
    if (!is_hex(c) && c != ':' && c != '.') return false;
  }
  const std::size_t compressed = inside.find("::");
  return compressed == std::string_view::npos ||
         inside.find("::", compressed + 1) == std::string_view::npos;
}

bool valid_port(std::string_view port) {
  std::uint64_t value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

// Checks "userinfo@host:port" of an authority.
bool valid_authority(std::string_view authority, bool special_domain, bool host_required) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    if (!valid_ipv6(host.substr(1, host.size() - 2))) return false;
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (!valid_port(port)) return false;
  if (host.empty()) return !host_required && port.empty();
  if (host.front() == '[') return true;
  if (!special_domain) {
    return std::none_of(host.begin(), host.end(), is_forbidden_host_char);
  }
  const std::string domain = percent_decode(host);
  if (domain.empty()) return false;
  if (std::any_of(domain.begin(), domain.end(), is_forbidden_domain_char)) return false;
  std::string lowered;
  for (char c : domain) lowered.push_back(lower(c));
  return !ends_in_a_number(lowered) || valid_ipv4(lowered);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t position = 0;
  while ((position = text.find(from, position)) != std::string::npos) {
    text.replace(position, from.size(), to);
    position += to.size();
  }
}

}  // namespace

std::optional<AbsoluteUrl> parse_absolute_url(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }

  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.')) {
    ++colon;
  }
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) scheme.push_back(lower(text[i]));
  std::string_view rest = std::string_view(text).substr(colon + 1);

  if (is_special(scheme)) {
    const bool file = scheme == "file";
    if (file) {
      // Only "file://host/..." carries a host; every other form is a path.
      if (!rest.starts_with("//") && !rest.starts_with("\\\\") && !rest.starts_with("/\\") &&
          !rest.starts_with("\\/")) {
        return AbsoluteUrl{scheme, text};
      }
      rest.remove_prefix(2);
    } else {
      while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    }
    const std::size_t end = rest.find_first_of("/\\?#");
    const std::string_view authority = rest.substr(0, end);
    if (file) {
      if (authority.find(':') != std::string_view::npos && authority.front() != '[') {
        return std::nullopt;
      }
      if (!authority.empty() && !valid_authority(authority, true, false)) return std::nullopt;
    } else if (!valid_authority(authority, true, true)) {
      return std::nullopt;
    }
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    if (!valid_authority(rest.substr(0, end), false, false)) return std::nullopt;
  }
  return AbsoluteUrl{std::move(scheme), std::move(text)};
}

std::string percent_encode_version(std::string_view version) {
  std::string out;
  for (char c : version) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '+') {
      out += fmt::format("%{:02X}", u);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string fill_url_placeholders(std::string_view url, const UrlPlaceholders& values) {
  const std::string version = percent_encode_version(values.current_version);
  const std::array<std::pair<std::string_view, std::string_view>, 4> names = {{
      {"current_version", version},
      {"target", values.target},
      {"arch", values.arch},
      {"bundle_type", values.bundle_type},
  }};
  std::string text(url);
  for (const auto& [name, value] : names) {
    replace_all(text, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  for (const auto& [name, value] : names) {
    replace_all(text, fmt::format("{{{{{}}}}}", name), value);
  }
  return text;
}
