#include "base/json.h"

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
  if (value.is_discarded()) return std::unexpected("not valid JSON");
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

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}
