/*
 * Turns paths, raw bytes and UTF-16 into valid UTF-8, and UTF-8 text back into paths. One scanner
 * judges the sequence at a position; the repair and the validity check both step through their
 * input with it, so they agree on what is valid. path_text hands the native string to the overload
 * for its type, which ends in either the byte repair or the UTF-16 conversion. No state is kept
 * between calls.
 */
#include "base/path_text.h"

#include <cstdint>
#include <type_traits>

namespace {

// U+FFFD as its three UTF-8 bytes; one bad byte thus grows to three in the output.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `at`, or 0 when it is not valid. When it is not,
// `consumed` tells how many bytes form the maximal invalid subpart to replace by one U+FFFD.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at, std::size_t& consumed) {
  // Read as unsigned, since a signed char would make bytes from 0x80 up negative and break the
  // range checks below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  // At least one byte is consumed even for a bad lead, so the repair loop always moves on.
  consumed = 1;
  if (lead < 0x80) return 1;

  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A lower second byte would spell a code point below U+0800, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // The same rule for four bytes: below 0x90 the code point would be under U+10000.
    if (lead == 0xF0) low = 0x90;
    // Above 0x8F the code point would pass U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return 0;
    const std::uint8_t next = byte(at + i);
    const bool in_range = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!in_range) return 0;
    // Counts only bytes that fitted. E9 AD "x" fails at "x" with 2 consumed, so one U+FFFD
    // replaces both bytes and "x" is read afresh; ED A0 80 fails at A0 with 1 consumed, and the
    // two bytes left are each replaced in turn.
    consumed = i + 1;
  }
  return length;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    if (const std::size_t length = valid_sequence_length(bytes, at, consumed)) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append(kReplacement);
      at += consumed;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence_length(bytes, at, consumed);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  const auto append = [&](char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // U+00F6 gives 0xC0 | 3 and 0x80 | 0x36, the bytes C3 B6.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DC09 gives 0x10000 + (0x3D << 10) + 0x09 = U+1F409.
      append(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      // Without this the low half would be read again as a lone one and add a U+FFFD.
      ++i;
    } else if (high || low) {
      append(0xFFFD);
    } else {
      append(unit);
    }
  }
  return out;
}

namespace {

// One overload per platform's native path string (bytes on Linux, UTF-16 on Windows).
[[maybe_unused]] std::string native_path_text(const std::string& native) {
  return repair_utf8(native);
}
// The cast relies on wchar_t being 16 bits wide, as on Windows; where paths are bytes this
// overload is compiled but not chosen.
[[maybe_unused]] std::string native_path_text(const std::wstring& native) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return native_path_text(path.native()); }

std::filesystem::path path_from_text(std::string_view utf8) {
  // The char8_t string tells the path constructor that the text is UTF-8; a plain string would be
  // read in the system's narrow encoding on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
