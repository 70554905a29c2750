#include "shell/bridge_request.h"

namespace {

constexpr std::string_view kDefaultDialogTitle = "Choose your World of Warcraft folder";

std::string text_member(const Json& object, const char* key) {
  const auto member = object.find(key);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

std::expected<BridgeRequest, std::string> parse_bridge_request(const Json& message) {
  if (!message.is_object()) return std::unexpected("not allowed: malformed bridge message");
  const std::string kind = text_member(message, "kind");

  if (kind == "invoke") {
    const auto args = message.find("args");
    if (args == message.end() || !args->is_object()) {
      return std::unexpected("invalid args: the arguments must be an object");
    }
    return InvokeRequest{text_member(message, "command"), *args};
  }
  if (kind == "dialog") {
    const auto options = message.find("options");
    if (options == message.end() || !options->is_object()) {
      return std::unexpected("invalid args: the dialog options must be an object");
    }
    // Only a folder picker exists; a request for anything else is refused rather than widened.
    const auto directory = options->find("directory");
    if (directory == options->end() || *directory != true) {
      return std::unexpected("not allowed: only a folder can be chosen");
    }
    const std::string title = text_member(*options, "title");
    return FolderDialogRequest{title.empty() ? std::string(kDefaultDialogTitle) : title};
  }
  if (kind == "autostart") {
    const std::string operation = text_member(message, "operation");
    if (operation == "isEnabled") return AutostartRequest{AutostartOperation::is_enabled};
    if (operation == "enable") return AutostartRequest{AutostartOperation::enable};
    if (operation == "disable") return AutostartRequest{AutostartOperation::disable};
    return std::unexpected("not allowed: autostart." + operation);
  }
  return std::unexpected("not allowed: " + (kind.empty() ? std::string("unknown request") : kind));
}
