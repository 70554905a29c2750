#include "shell/bridge_message.h"

#include <algorithm>

namespace {

// Long enough for a UUID, a separator and a call number; short and plain enough to echo safely.
constexpr std::size_t kMaximumIdLength = 80;

bool usable_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaximumIdLength && std::ranges::all_of(id, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-' || c == ':' || c == '_';
  });
}

}  // namespace

std::expected<BridgeCall, std::string> read_bridge_call(const Json& message) {
  if (!message.is_object()) return std::unexpected("a bridge message must be an object");
  const auto id = message.find("id");
  if (id == message.end() || !id->is_string() || !usable_id(id->get_ref<const std::string&>())) {
    return std::unexpected("a bridge call needs an id of letters, digits, '-', ':' or '_'");
  }
  BridgeCall call{id->get<std::string>(), message};
  call.request.erase("id");
  return call;
}

Json bridge_answer(std::string_view id, const std::expected<std::string, std::string>& answer) {
  Json message = Json::object();
  message["kind"] = "answer";
  message["id"] = std::string(id);
  if (answer) {
    message["value"] = *answer;
  } else {
    message["error"] = answer.error();
  }
  return message;
}

Json bridge_event(std::string_view event, const Json& payload) {
  Json message = Json::object();
  message["kind"] = "event";
  message["event"] = std::string(event);
  message["payload"] = payload;
  return message;
}
