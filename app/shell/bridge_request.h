#pragma once

// What the page may ask of the program through its bridge, read from one message. Anything that
// is not exactly one of these is refused and has no effect.

#include <expected>
#include <string>
#include <variant>

#include "base/json.h"

struct InvokeRequest {
  std::string command;
  Json args;  // always an object
};

struct FolderDialogRequest {
  std::string title;
};

enum class AutostartOperation { is_enabled, enable, disable };

struct AutostartRequest {
  AutostartOperation operation;
};

using BridgeRequest = std::variant<InvokeRequest, FolderDialogRequest, AutostartRequest>;

std::expected<BridgeRequest, std::string> parse_bridge_request(const Json& message);
