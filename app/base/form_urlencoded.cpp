/*
 * Turns form-encoded text into decoded name/value pairs and back. Parsing cuts the raw text at its
 * separators first and decodes each half afterwards, so an escaped "&" or "=" stays inside its
 * name or value.
 */
#include "base/form_urlencoded.h"

#include "base/path_text.h"
#include "base/percent_encoding.h"

namespace {

std::string decode_form_text(std::string_view bytes) {
  std::string spaced(bytes);
  for (char& c : spaced) {
    // Done before percent_decode, so that "%2B" still comes out as a plus and not as a space.
    if (c == '+') c = ' ';
  }
  return repair_utf8(percent_decode(spaced));
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(start, end - start);
    // After the last piece, end is the input's size, so this steps one past it and ends the loop.
    start = end + 1;
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    // Without "=", equals is npos and the whole piece becomes the name.
    const std::string_view name = piece.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    pairs.emplace_back(decode_form_text(name), decode_form_text(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i != 0) out += '&';
    append_percent_encoded(out, pairs[i].first, PercentEncodeSet::form_urlencoded, true);
    out += '=';
    append_percent_encoded(out, pairs[i].second, PercentEncodeSet::form_urlencoded, true);
  }
  return out;
}
