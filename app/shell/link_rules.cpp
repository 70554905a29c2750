/*
 * Turns link text, notification payloads and start arguments into links or a pairing code, with
 * none for whatever does not qualify. Pairing, payload and single-argument checks parse with Url
 * first and judge the parsed result; the prefix scan alone compares raw bytes and returns its
 * match unparsed. Nothing is kept between calls.
 */
#include "shell/link_rules.h"

#include "base/form_urlencoded.h"
#include "base/json.h"
#include "base/url.h"
#include "state/shipped_settings.h"

namespace {

// Only the ends are trimmed: "//pair//" gives "pair", "pair/extra" keeps its inner slash, and
// "///" ends empty. The result is a view into the caller's text.
std::string_view trim_slashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<std::string> pairing_code_from_link(std::string_view link) {
  const auto url = Url::parse(link);
  if (!url) return std::nullopt;
  // The host rule comes first, so a link to host "pair" is accepted whatever its path.
  const bool names_pair = url->host_record() == "pair" || trim_slashes(url->pathname()) == "pair";
  if (!names_pair) return std::nullopt;
  for (auto& [name, value] : parse_form_urlencoded(url->query().value_or(""))) {
    if (name == "code") return std::move(value);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> links_from_open_url_payload(std::string_view payload) {
  const auto parsed = parse_json_strict(payload);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const Json& element : *parsed) {
    // One bad element also drops the links gathered before it, while an empty array gives an empty
    // list, not none.
    if (!element.is_string()) return std::nullopt;
    const auto url = Url::parse(element.get<std::string>());
    if (!url) return std::nullopt;
    links.push_back(url->href());
  }
  return links;
}

std::optional<std::string> scheme_link_from_arguments(std::span<const std::string> arguments) {
  if (arguments.size() != 2) return std::nullopt;
  const auto url = Url::parse(arguments[1]);
  if (!url || url->scheme() != shipped::kLinkScheme) return std::nullopt;
  return url->href();
}

std::optional<std::string> first_scheme_prefixed_argument(std::span<const std::string> arguments) {
  const std::string prefix = std::string(shipped::kLinkScheme) + "://";
  for (const std::string& argument : arguments) {
    if (argument.starts_with(prefix)) return argument;
  }
  return std::nullopt;
}
