/*
 * Builds and reads the message by which a later start passes its arguments and working folder to
 * the running copy. Both directions use the same two keys, so a change to one must be made in the
 * other.
 */
#include "base/json.h"
#include "shell/instance_claim.h"
#include "state/shipped_settings.h"

std::string second_launch_message(const std::vector<std::string>& arguments,
                                  const std::string& cwd) {
  Json message = Json::object();
  message["arguments"] = arguments;
  message["cwd"] = cwd;
  return to_compact_json(message);
}

std::string refused_hand_over_text() {
  return "another copy of " + std::string(shipped::kProductName) +
         " is running, but it did not take this start's link or options (too long to read, or it "
         "did not answer)";
}

bool read_second_launch_message(std::string_view text, std::vector<std::string>& arguments,
                                std::string& cwd) {
  // The length is checked before parsing, so an overlong text costs no parsing work.
  if (text.size() > kMaxSecondLaunchMessage) return false;
  const Json message = parse_json_or_null(text);
  // Exactly two keys are allowed, so a message with an extra one is refused.
  if (!message.is_object() || message.size() != 2) return false;
  const auto list = message.find("arguments");
  const auto folder = message.find("cwd");
  if (list == message.end() || !list->is_array() || folder == message.end() ||
      !folder->is_string()) {
    return false;
  }
  // From here on a refusal may leave some arguments behind, so callers use the results only after
  // true.
  arguments.clear();
  for (const Json& argument : *list) {
    if (!argument.is_string()) return false;
    arguments.push_back(argument.get<std::string>());
  }
  cwd = folder->get<std::string>();
  return true;
}
