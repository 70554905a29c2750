#pragma once

// The messages between the page's bridge script on Windows (bridge_transport_webview2.js) and the program.
//
//   call     {"id": ID, "kind": ..., ...}             from the page; the rest is a bridge request
//   answer   {"kind": "answer", "id": ID, "value": JSON text}  or  {..., "error": text}
//   event    {"kind": "event", "event": name, "payload": value}
//
// The page makes each ID from a token drawn anew on every load of the page and a call number, so
// an answer meant for an earlier load (the page reloaded while a call was running) never settles a
// call of the new one. Plain JSON work, so it is tested on every system.

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

struct BridgeCall {
  std::string id;
  Json request;  // the message without its id
};

// The call a message from the page carries; an error when it has no usable id (nothing can be
// answered then).
std::expected<BridgeCall, std::string> read_bridge_call(const Json& message);

// The answer to the call `id`: a BridgeReply's value as JSON text (so objects keep the key order
// the program wrote them in), or its failure's message.
Json bridge_answer(std::string_view id, const std::expected<std::string, std::string>& answer);
Json bridge_event(std::string_view event, const Json& payload);
