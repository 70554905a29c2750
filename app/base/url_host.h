#pragma once

// The WHATWG host parser, giving the host's serialisation: a lower-case ASCII domain, an IPv4
// address in dotted decimal, an IPv6 address in brackets in its shortest form, or an opaque host
// (the host of a non-special URL) percent-encoded.

#include <expected>
#include <string>
#include <string_view>

#include "base/url.h"

// is_opaque is true for the hosts of non-special URLs, which are kept as they are written rather
// than read as domains.
std::expected<std::string, UrlError> parse_url_host(std::string_view input, bool is_opaque);
