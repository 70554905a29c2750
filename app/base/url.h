#pragma once

// A URL parser following the WHATWG URL Standard: the basic URL parser (without the setters' state
// override), the URL serialiser and the getters of the standard's URL interface.
//
// Input is UTF-8 text; invalid sequences are read as U+FFFD, as a browser reads a string with lone
// surrogates. Internationalised domain names are out of scope: ASCII domains are lower-cased as the
// standard's domain-to-ASCII does for them, but a special URL's host that holds a code point
// outside ASCII, or a label beginning with "xn--" (whose validity depends on its Punycode
// decoding), is refused with UrlError::unsupported_domain instead of being guessed at.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class UrlError {
  // The standard's parser returns failure for this input.
  invalid,
  // The host needs internationalised domain name processing (UTS #46), which is not supported.
  unsupported_domain,
};

class Url {
 public:
  // Parses input on its own; relative references fail, as they have no base.
  static std::expected<Url, UrlError> parse(std::string_view input);
  // Parses input against base, so that relative references resolve.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url& base);

  // The serialisation (the href getter).
  std::string href() const;
  // The serialised origin; "null" for an opaque origin.
  std::string origin() const;
  // The getters of the URL interface, each with its prefix ("protocol" ends in ":", a non-empty
  // "search" starts with "?" and a non-empty "hash" with "#").
  std::string protocol() const;
  const std::string& username() const { return m_username; }
  const std::string& password() const { return m_password; }
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  // The record's own fields, for callers that need to tell null from empty.
  const std::string& scheme() const { return m_scheme; }
  bool is_special() const;
  // The serialised host; none when the URL has no host (which differs from the empty host).
  const std::optional<std::string>& host_record() const { return m_host; }
  std::optional<std::uint16_t> port_number() const { return m_port; }
  bool has_opaque_path() const { return m_opaque_path.has_value(); }
  // The query and the fragment, still percent-encoded and without their "?" or "#".
  const std::optional<std::string>& query() const { return m_query; }
  const std::optional<std::string>& fragment() const { return m_fragment; }

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class UrlParser;

  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  std::optional<std::string> m_host;
  std::optional<std::uint16_t> m_port;
  // A URL has either a list of path segments or an opaque path; m_path is unused when the
  // opaque path is set.
  std::vector<std::string> m_path;
  std::optional<std::string> m_opaque_path;
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
};
