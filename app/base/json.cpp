#include "base/json.h"

#include <set>
#include <vector>

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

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

  Json value = Json::parse(text, track_keys, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (value.is_discarded()) return std::unexpected("not valid JSON");
  if (duplicate_key) return std::unexpected("a key appears twice");
  return value;
}

Json parse_json_or_null(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? Json(nullptr) : value;
}

std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string to_pretty_json(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}
