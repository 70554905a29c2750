#pragma once

// Percent-encoding and -decoding as the WHATWG URL Standard defines them. Text is UTF-8: every byte
// of a code point above U+007F is in every encode set, so encoding byte by byte is the same as the
// standard's UTF-8 percent-encoding of whole code points.

#include <string>
#include <string_view>

// The standard's percent-encode sets; each one holds the one before it, except special_query
// (query plus "'") and path (query plus "?", "^", "`", "{" and "}").
enum class PercentEncodeSet {
  c0_control,       // C0 controls and everything above "~".
  fragment,         // c0_control plus space, '"', "<", ">", "`".
  query,            // c0_control plus space, '"', "#", "<", ">".
  special_query,    // query plus "'".
  path,             // query plus "?", "^", "`", "{", "}".
  userinfo,         // path plus "/", ":", ";", "=", "@", "[" to "^", "|".
  component,        // userinfo plus "$" to "&", "+", ",".
  form_urlencoded,  // component plus "!", "'" to ")", "~".
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends bytes to out, writing each byte of the set as "%" and two upper-case hex digits. With
// space_as_plus a space becomes "+" (the form encoding's rule).
void append_percent_encoded(std::string& out, std::string_view bytes, PercentEncodeSet set,
                            bool space_as_plus = false);

std::string percent_encode(std::string_view bytes, PercentEncodeSet set,
                           bool space_as_plus = false);

// Replaces every "%" followed by two hex digits with the byte they name; any other "%" stays.
// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view bytes);
