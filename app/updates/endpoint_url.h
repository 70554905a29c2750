#pragma once

// The updater's view of URLs: whether a text is an absolute URL (so that a hand-set endpoint can
// be accepted or ignored), its scheme, and the placeholders an endpoint may contain.

#include <optional>
#include <string>
#include <string_view>

struct AbsoluteUrl {
  std::string scheme;  // lower case, without ":"
  std::string text;    // the input without surrounding blanks and without tabs and newlines
};

// The URL when `text` parses as an absolute URL, following the URL Standard's rules for what
// fails: a missing or malformed scheme, an empty or malformed host or port for http(s), ws(s) and
// ftp, forbidden characters in a host, an invalid IPv4 address. International domain names are
// accepted as written.
std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text);

struct UrlPlaceholders {
  std::string current_version;  // percent-encoded when filled in
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}", first in their
// percent-encoded forms ("%7B%7Btarget%7D%7D", as braces appear in a URL path), then as written.
std::string fill_url_placeholders(std::string_view url, const UrlPlaceholders& values);

// Encodes control characters, "+", DEL and every non-ASCII byte as %XX.
std::string percent_encode_version(std::string_view version);
