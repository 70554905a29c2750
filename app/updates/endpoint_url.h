#pragma once

// The placeholders an updater endpoint may contain, filled in before the endpoint is fetched.

#include <string>
#include <string_view>

struct UrlPlaceholders {
  std::string current_version;  // percent-encoded when filled in
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}", first in their
// percent-encoded forms ("%7B%7Btarget%7D%7D", as a URL's serialisation writes braces in a path),
// then as written (as they stay in a query).
std::string fill_url_placeholders(std::string_view url, const UrlPlaceholders& values);

// Encodes control characters, "+", DEL and every non-ASCII byte as %XX.
std::string percent_encode_version(std::string_view version);
