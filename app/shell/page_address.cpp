/*
 * Maps a requested address to the name of an embedded file and builds the headers for its answer.
 * Both public address functions go through path_on_origin, so they accept exactly the same
 * addresses. Names come back as written: percent escapes stay undecoded, and whether such a file
 * exists is left to the caller.
 */
#include "shell/page_address.h"

#include <algorithm>
#include <cctype>

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // Views of different lengths compare unequal. The casts matter because std::tolower is undefined
  // for negative char values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The address's path after the origin's "/", or none when it is not on the origin. Browsers write
// the origin without its slash only for the origin itself.
std::optional<std::string_view> path_on_origin(std::string_view address) {
  const std::string_view origin = kPageOrigin.substr(0, kPageOrigin.size() - 1);
  if (address.size() < origin.size() || !same_ignoring_case(address.substr(0, origin.size()), origin)) {
    return std::nullopt;
  }
  std::string_view rest = address.substr(origin.size());
  if (rest.empty() || rest.front() == '?' || rest.front() == '#') return std::string_view();
  if (rest.front() != '/') return std::nullopt;  // a port, or a longer host name
  return rest.substr(1);
}

}  // namespace

bool is_page_address(std::string_view address) { return path_on_origin(address).has_value(); }

std::optional<std::string> page_file_name(std::string_view address) {
  std::optional<std::string_view> path = path_on_origin(address);
  if (!path) return std::nullopt;
  // "main.js?v=2#x" is cut at index 7, giving "main.js"; with neither mark, npos keeps the whole
  // path.
  path = path->substr(0, path->find_first_of("?#"));
  if (path->empty()) return "index.html";
  return std::string(*path);
}

std::string_view page_content_type(std::string_view name) {
  // Extensions match in lower case only.
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

std::string page_answer_headers(std::string_view name) {
  return "Content-Type: " + std::string(page_content_type(name)) +
         "\r\nContent-Security-Policy: " + std::string(kPageContentSecurityPolicy);
}
