#include "base/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Every document the program reads (site answers, the manifest, the settings, bridge and
// instance messages) is three or four levels deep. Sixty-four leaves room for any honest sender
// while staying thousands of frames below what a thread's stack holds when a tree is destroyed
// or walked, so nesting from outside can never exhaust it.
constexpr int kMaxDepth = 64;

// Thrown from the parser's callback to abandon a document at the first level too deep, before
// anything deeper is built; it never leaves this file.
struct TooDeep {};

bool opens_level(Json::parse_event_t event) {
  return event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
}

// Parses with the depth limit; `also` sees every event first (it may be empty). Discarded when
// the text is not JSON or nests deeper than kMaxDepth.
Json parse_bounded(std::string_view text, const Json::parser_callback_t& also) {
  const Json::parser_callback_t bounded = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (opens_level(event) && depth >= kMaxDepth) throw TooDeep{};
    return also ? also(depth, event, parsed) : true;
  };
  try {
    return Json::parse(text, bounded, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  } catch (const TooDeep&) {
    return Json(Json::value_t::discarded);
  }
}

// Finds where a text stops being JSON, for a person editing it by hand: the library's own report
// is only had through its event interface. Every event is accepted; the first error is kept.
class SyntaxErrorFinder {
 public:
  using Text = Json::string_t;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Text&) { return true; }
  bool string(Text&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Text&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t characters_read, const std::string&,
                   const nlohmann::detail::exception&) {
    m_characters_read = characters_read;
    return false;
  }
  std::size_t characters_read() const { return m_characters_read; }

 private:
  std::size_t m_characters_read = 0;
};

// Why a text the depth-limited parse discarded is not taken, with where the parser stopped ("at
// line L, column C", both counted from 1) when the text is not JSON at all.
std::string rejection_reason(std::string_view text) {
  SyntaxErrorFinder finder;
  if (Json::sax_parse(text, &finder, Json::input_format_t::json, /*strict=*/true,
                      /*ignore_comments=*/false)) {
    return fmt::format("nested deeper than {} levels", kMaxDepth);
  }
  // The count includes the character the parser stopped at (or the end of the text).
  const std::size_t stopped_at = std::max<std::size_t>(finder.characters_read(), 1) - 1;
  const auto before = text.substr(0, std::min(text.size(), stopped_at));
  const auto line_start = before.rfind('\n');
  const auto column = before.size() - (line_start == std::string_view::npos ? 0 : line_start + 1);
  return fmt::format("not valid JSON at line {}, column {}", 1 + std::ranges::count(before, '\n'),
                     column + 1);
}

}  // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  // The library skips a byte-order mark silently; a settings file that starts with one is
  // not plain JSON, so it is refused here.
  if (text.starts_with(kUtf8ByteOrderMark)) return std::unexpected("byte-order mark before JSON");

  std::vector<std::set<std::string>> keys_per_object;
  bool duplicate_key = false;
  const Json::parser_callback_t track_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys_per_object.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        keys_per_object.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys_per_object.back().insert(parsed.get<std::string>()).second) duplicate_key = true;
        break;
      default:
        break;
    }
    return true;
  };

  Json value = parse_bounded(text, track_keys);
  if (value.is_discarded()) return std::unexpected(rejection_reason(text));
  if (duplicate_key) return std::unexpected("a key appears twice");
  return value;
}

Json parse_json_or_null(std::string_view text) {
  Json value = parse_bounded(text, nullptr);
  if (value.is_discarded()) return nullptr;
  return value;
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string_view compact_json_escape(char byte) {
  // The library writes the five short escapes and \u00xx (lower-case hex) for the other control
  // bytes; with ASCII escaping off, every other byte of valid UTF-8, DEL included, stands as is.
  static constexpr std::array<std::string_view, 0x20> kControlEscapes = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
  };
  const auto code = static_cast<unsigned char>(byte);
  if (code < kControlEscapes.size()) return kControlEscapes[code];
  if (byte == '"') return "\\\"";
  if (byte == '\\') return "\\\\";
  return {};
}

std::size_t compact_json_string_size(std::string_view text) {
  std::size_t size = 2;
  for (const char c : text) size += std::max<std::size_t>(compact_json_escape(c).size(), 1);
  return size;
}

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}
