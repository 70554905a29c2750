#pragma once

// application/x-www-form-urlencoded as the WHATWG URL Standard defines it, the format of a URL's
// query read as name/value pairs.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits at "&", skips empty pieces, splits each piece at its first "=" (no "=" gives an empty
// value), reads "+" as a space and decodes percent escapes; the decoded bytes are read as UTF-8
// with invalid sequences becoming U+FFFD. Never fails.
FormPairs parse_form_urlencoded(std::string_view input);

// The inverse: names and values percent-encoded with the form's set, spaces as "+", joined with
// "=" and "&".
std::string serialize_form_urlencoded(const FormPairs& pairs);
