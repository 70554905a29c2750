/*
 * Turns the release JSON into a Manifest and then chooses a package from it. parse_manifest stops
 * at the first fault and returns a text naming the field, so the order of its checks decides which
 * error is shown: version, notes, pub_date, then the packages. A non-null "platforms" selects the
 * static form. A parsed manifest therefore holds either `platforms` or `package`, not both, and
 * pick_package branches on that.
 */
#include "updates/manifest.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/url.h"
#include "updates/rfc3339.h"

namespace {

using Failure = std::unexpected<std::string>;

// The article is part of the phrase because it is placed straight into an error text; the default
// covers the several number kinds.
const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

Failure invalid_type(std::string_view field, const Json& value, std::string_view expected) {
  return std::unexpected(
      fmt::format("invalid type for `{}`: {}, expected {}", field, type_name(value), expected));
}

// The member's value when present and not null.
const Json* member(const Json& object, std::string_view name) {
  // The pointer returned refers into `object`, so it is usable only while the parsed document
  // lives.
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// An optional string member: absent and null both mean none.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object,
                                                                       std::string_view name) {
  const Json* value = member(object, name);
  // This is a success holding no value, which callers must tell apart from an error: the outer
  // test finds a wrong type, the inner one finds absence.
  if (!value) return std::nullopt;
  if (!value->is_string()) return invalid_type(name, *value, "a string");
  return value->get<std::string>();
}

std::expected<std::string, std::string> package_url(const Json& value, std::string_view field) {
  if (!value.is_string()) return invalid_type(field, value, "a string holding a URL");
  const auto url = Url::parse(value.get_ref<const std::string&>());
  if (!url) return std::unexpected(fmt::format("invalid value for `{}`: not a valid URL", field));
  // Gives the URL as the parser writes it back, which need not match the manifest's text byte for
  // byte.
  return url->href();
}

// Checks that both members are present before looking at either one's type, so a missing signature
// is reported ahead of a malformed URL. Other members of the entry are ignored.
std::expected<ReleasePackage, std::string> platform_entry(const std::string& key,
                                                          const Json& value) {
  const std::string field = fmt::format("platforms.{}", key);
  if (!value.is_object()) return invalid_type(field, value, "an object with `url` and `signature`");
  const Json* url = member(value, "url");
  if (!url) return std::unexpected(fmt::format("missing field `url` in `{}`", field));
  const Json* signature = member(value, "signature");
  if (!signature) return std::unexpected(fmt::format("missing field `signature` in `{}`", field));
  auto url_text = package_url(*url, field + ".url");
  if (!url_text) return std::unexpected(url_text.error());
  if (!signature->is_string()) return invalid_type(field + ".signature", *signature, "a string");
  return ReleasePackage{std::move(*url_text), signature->get<std::string>()};
}

// Accepts `name` in place of `version`. A null member counts as absent, so only two non-null ones
// clash. Later errors say `version` whichever member was read.
std::expected<SemVer, std::string> manifest_version(const Json& document) {
  const Json* version = member(document, "version");
  const Json* name = member(document, "name");
  if (version && name) return std::unexpected("duplicate field `version` (also given as `name`)");
  if (!version) version = name;
  if (!version) return std::unexpected("missing field `version`");
  if (!version->is_string()) return invalid_type("version", *version, "a string");
  // A view into the document's string, shortened without copying: "vv1.2.3" becomes "1.2.3", while
  // "v" becomes empty and is left for parse_semver to refuse. A capital "V" is not stripped.
  std::string_view text = version->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  auto parsed = parse_semver(text);
  if (!parsed)
    return std::unexpected(fmt::format("invalid value for `version`: {}", parsed.error()));
  return parsed;
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view body) {
  const auto parsed = parse_json_strict(body);
  if (!parsed)
    return std::unexpected(fmt::format("the release JSON is not valid JSON: {}", parsed.error()));
  // `parsed` has to stay in scope to the end, as this reference and every member pointer below
  // look into it.
  const Json& document = *parsed;
  if (!document.is_object()) return invalid_type("release JSON", document, "an object");

  Manifest manifest;
  auto version = manifest_version(document);
  if (!version) return std::unexpected(version.error());
  manifest.version = std::move(*version);

  auto notes = optional_string(document, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(document, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // The first test was for an error; this one asks whether a date was given. The date is checked
  // but kept as text.
  if (*pub_date) {
    if (auto valid = check_rfc3339(**pub_date); !valid) {
      return std::unexpected(fmt::format("invalid value for `pub_date`: {}", valid.error()));
    }
  }
  manifest.pub_date = std::move(*pub_date);

  // A null "platforms" counts as absent and falls through to the dynamic form.
  if (const Json* platforms = member(document, "platforms")) {
    if (!platforms->is_object()) return invalid_type("platforms", *platforms, "an object");
    std::vector<std::pair<std::string, ReleasePackage>> entries;
    // Every entry is checked, including those for other systems, so one broken entry rejects the
    // whole manifest.
    for (const auto& [key, value] : platforms->items()) {
      auto entry = platform_entry(key, value);
      if (!entry) return std::unexpected(entry.error());
      entries.emplace_back(key, std::move(*entry));
    }
    // Set even when there are no entries, so an empty object still means the static form and
    // pick_package fails listing the keys it tried.
    manifest.platforms = std::move(entries);
    // Returns before the top-level `url` and `signature` are looked at; faults in them go
    // unreported here.
    return manifest;
  }

  const Json* url = member(document, "url");
  if (!url) return std::unexpected("the `url` field was not set on the updater response");
  auto url_text = package_url(*url, "url");
  if (!url_text) return std::unexpected(url_text.error());
  const Json* signature = member(document, "signature");
  if (!signature)
    return std::unexpected("the `signature` field was not set on the updater response");
  if (!signature->is_string()) return invalid_type("signature", *signature, "a string");
  manifest.package = ReleasePackage{std::move(*url_text), signature->get<std::string>()};
  return manifest;
}

std::expected<ReleasePackage, std::string> pick_package(
    const Manifest& manifest, const std::vector<std::string>& platform_keys) {
  if (!manifest.platforms) {
    if (manifest.package) return *manifest.package;
    return std::unexpected("the `url` field was not set on the updater response");
  }
  // The caller's key order decides, not the manifest's: with "windows-x86_64-nsis" before
  // "windows-x86_64", the nsis entry wins even if the document lists it last.
  for (const auto& key : platform_keys) {
    for (const auto& [name, package] : *manifest.platforms) {
      if (name == key) return package;
    }
  }
  // Builds the quoted list for the error, such as "a", "b"; the separator is left out while the
  // text is still empty.
  std::string tried;
  for (const auto& key : platform_keys) {
    tried += fmt::format("{}\"{}\"", tried.empty() ? "" : ", ", key);
  }
  return std::unexpected(fmt::format(
      "None of the fallback platforms `[{}]` were found in the response `platforms` object",
      tried));
}
