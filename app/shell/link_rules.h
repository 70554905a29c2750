#pragma once

// The pure rules for links of the program's scheme: which links pair and with which code, what an
// open-url notification carries, and which argument of a start is a link. The desktop layer calls
// these; they touch nothing themselves.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The pairing code a link carries, or none when the link is not a pairing link: it must parse as a
// URL whose host is exactly "pair" or, failing that, whose path with every leading and trailing
// "/" removed is exactly "pair"; the code is the value of the first query pair named exactly
// "code", decoded ("+" as a space, percent escapes) but not trimmed. The scheme is not examined:
// every road a link arrives by delivers only the program's own scheme.
std::optional<std::string> pairing_code_from_link(std::string_view link);

// The links an open-url notification carries, in array order and in their serialised form; none
// when the payload is not a JSON array of strings that each parse as a URL, in which case the whole
// notification is ignored.
std::optional<std::vector<std::string>> links_from_open_url_payload(std::string_view payload);

// The link-scheme facility's rule for a start's arguments (the program path first): exactly one
// argument follows the program path and it parses as a URL of the program's scheme. Gives the
// link's serialised form. Applies both to the process's own start and to a later start's arguments.
std::optional<std::string> scheme_link_from_arguments(std::span<const std::string> arguments);

// A later start's argument scan: the first argument, the program path included, that begins with
// the scheme prefix "dadideviviradoroz://" (compared byte for byte, case-sensitive), as given.
std::optional<std::string> first_scheme_prefixed_argument(std::span<const std::string> arguments);
