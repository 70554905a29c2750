#pragma once

// Letter case and white space for UTF-8 text, without a locale: the same result on every platform
// and in every user's language settings.

#include <string>
#include <string_view>

// The text with letters lowered by Unicode's simple lower-case mappings for the Latin, Greek,
// Cyrillic and Armenian alphabets and fullwidth Latin (the letters of folder names in practice).
// Every other character, and every byte that is not valid UTF-8, is kept as it is.
std::string lower_case_text(std::string_view utf8);

// True when both texts are the same once lowered as above.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The text without Unicode white space (White_Space: tabs, line ends, spaces, no-break spaces,
// the typographic spaces, U+3000 and the others) at either end.
std::string_view trim_white_space(std::string_view utf8);
