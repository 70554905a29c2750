/*
 * Fills an endpoint URL by plain text replacement, percent-encoding the version but inserting the
 * target, arch and bundle type as given.
 */
#include "updates/endpoint_url.h"

#include <fmt/format.h>

#include <array>

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t position = 0;
  while ((position = text.find(from, position)) != std::string::npos) {
    text.replace(position, from.size(), to);
    // Skips the text just inserted, so a value that itself contains `from` is not replaced again
    // and the loop ends.
    position += to.size();
  }
}

}  // namespace

std::string percent_encode_version(std::string_view version) {
  std::string out;
  for (char c : version) {
    const auto u = static_cast<unsigned char>(c);
    // A space and "%" pass unchanged; "+" becomes "%2B".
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
    // fmt writes each doubled brace as one, so this pattern gives "{{target}}".
    replace_all(text, fmt::format("{{{{{}}}}}", name), value);
  }
  return text;
}
