#pragma once

// Letter case and white space for UTF-8 text, without a locale: the same result on every platform
// and in every user's language settings.

#include <cstddef>
#include <limits>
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

// One character of UTF-8 text: its code point and its length in bytes; a length of 0 where the
// bytes at that place are not valid UTF-8 (an overlong form, a surrogate, a cut-off sequence).
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;
};
Utf8Character utf8_character_at(std::string_view text, std::size_t at);

// Characters that change how the text around them reads instead of showing themselves: the C0
// and C1 controls, DEL, the line and paragraph separators, and the bidirectional marks, embeddings,
// overrides and isolates. Outside text that holds them can reverse or split what a person sees.
bool is_invisible_control(char32_t c);

// Outside text (a site's words, a folder or account name) as it may be shown to a person: every
// invisible control and every byte that is not valid UTF-8 becomes U+FFFD, and a text longer than
// `max_bytes` is cut where a character starts, with "…" after it.
std::string displayable_text(std::string_view utf8,
                             std::size_t max_bytes = std::numeric_limits<std::size_t>::max());
