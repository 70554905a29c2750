/*
 * Lowers, compares, trims and cleans UTF-8 text by walking it one character at a time. The walks
 * rest on decode(), which reports a bad byte as length 0: lowering copies that byte, trimming
 * stops at it, and the display text replaces it. Lowering maps each code point and writes it back
 * with encode(), while trimming returns a slice of the caller's own bytes, so its result lives
 * only as long as they do.
 */
#include "base/unicode_text.h"

#include <cstdint>

namespace {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0 when the bytes at this place are not valid UTF-8
};

// Decodes the one character at `at`, checking overlong forms, surrogates and the upper bound.
Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // The lead byte is read without a bounds check, so `at` must be below text.size().
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. Stray
  // continuation bytes, 0x80 to 0xBF, fall through to the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: C3 89 starts as 3, and 3 * 64 + 9 gives 0xC9 (É).
    code_point = (code_point << 6) | (next & 0x3F);
  }
  const bool overlong =
      (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
  // A surrogate passes the bit tests above, as ED A0 80 gives 0xD800, so it needs its own check.
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (overlong || surrogate || code_point > 0x10FFFF) return {};
  return {code_point, length};
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Blocks where capital and small letters alternate, the capital on the given parity.
char32_t lower_alternating(char32_t c, bool capital_is_even) {
  // With even capitals U+0100 becomes U+0101 and U+0101 stays, so a range passed here must hold
  // nothing but such pairs.
  return ((c % 2 == 0) == capital_is_even) ? c + 1 : c;
}

char32_t lower_case(char32_t c) {
  if (in(c, 'A', 'Z')) return c + 0x20;
  if (c < 0xC0) return c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if (in(c, 0xC0, 0xDE) && c != 0xD7) return c + 0x20;
  if (in(c, 0x100, 0x12F) || in(c, 0x132, 0x137) || in(c, 0x14A, 0x177)) {
    return lower_alternating(c, true);
  }
  // The result takes one byte where the capital took two, so lowered text can be shorter than its
  // source and offsets do not carry over.
  if (c == 0x130) return 'i';
  if (in(c, 0x139, 0x148) || in(c, 0x179, 0x17E)) return lower_alternating(c, false);
  if (c == 0x178) return 0xFF;
  // Greek.
  if (c == 0x386) return 0x3AC;
  if (in(c, 0x388, 0x38A)) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (in(c, 0x38E, 0x38F)) return c + 0x3F;
  if (in(c, 0x391, 0x3A1) || in(c, 0x3A3, 0x3AB)) return c + 0x20;
  // Cyrillic.
  if (in(c, 0x400, 0x40F)) return c + 0x50;
  if (in(c, 0x410, 0x42F)) return c + 0x20;
  if (in(c, 0x460, 0x481) || in(c, 0x48A, 0x4BF) || in(c, 0x4D0, 0x52F)) {
    return lower_alternating(c, true);
  }
  if (c == 0x4C0) return 0x4CF;
  if (in(c, 0x4C1, 0x4CE)) return lower_alternating(c, false);
  // Armenian.
  if (in(c, 0x531, 0x556)) return c + 0x30;
  // Latin Extended Additional (Vietnamese and others).
  if (in(c, 0x1E00, 0x1E95) || in(c, 0x1EA0, 0x1EFF)) return lower_alternating(c, true);
  if (c == 0x1E9E) return 0xDF;
  // Fullwidth Latin.
  if (in(c, 0xFF21, 0xFF3A)) return c + 0x20;
  return c;
}

bool is_white_space(char32_t c) {
  return in(c, 0x09, 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         in(c, 0x2000, 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string lower_case_text(std::string_view utf8) {
  std::string out;
  // No mapping in lower_case() needs more bytes than the capital did, so this is enough.
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const Decoded decoded = decode(utf8, at);
    if (decoded.length == 0) {
      out.push_back(utf8[at]);
      ++at;
      continue;
    }
    encode(lower_case(decoded.code_point), out);
    at += decoded.length;
  }
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a == b || lower_case_text(a) == lower_case_text(b);
}

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const Decoded decoded = decode(utf8, begin);
    if (decoded.length == 0 || !is_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = end - 1;
    // Goes back at most four bytes, the longest character, and never into what was trimmed at the
    // front.
    while (start > begin && (static_cast<std::uint8_t>(utf8[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    const Decoded decoded = decode(utf8, start);
    // The decoded character must end exactly at `end`. Otherwise the tail is a cut-off sequence or
    // a stray byte, which stays.
    if (decoded.length != end - start || !is_white_space(decoded.code_point)) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

Utf8Character utf8_character_at(std::string_view text, std::size_t at) {
  const Decoded decoded = decode(text, at);
  return {decoded.code_point, decoded.length};
}

bool is_invisible_control(char32_t c) {
  return c < 0x20 || in(c, 0x7F, 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029 || in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069);
}

std::string displayable_text(std::string_view utf8, std::size_t max_bytes) {
  constexpr std::string_view kReplacement = "\uFFFD";
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // The limit counts output bytes and is tested before a character is added. With 9 bytes
    // written and a limit of 10, a two-byte character still goes in whole, giving 11 before the
    // ellipsis.
    if (out.size() >= max_bytes) {
      out += "\u2026";
      break;
    }
    const Decoded decoded = decode(utf8, at);
    if (decoded.length == 0 || is_invisible_control(decoded.code_point)) {
      out += kReplacement;
      // A bad byte is skipped alone, so ED A0 80 becomes three replacements.
      at += decoded.length == 0 ? 1 : decoded.length;
      continue;
    }
    out.append(utf8.substr(at, decoded.length));
    at += decoded.length;
  }
  return out;
}
