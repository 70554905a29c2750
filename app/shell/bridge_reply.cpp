#include "shell/main_window.h"

BridgeReply::~BridgeReply() { reject("The program stopped before answering"); }

void BridgeReply::resolve(const Json& value) {
  // The value travels as JSON text, so objects keep the key order the program wrote them in.
  if (auto send = std::exchange(m_send, nullptr)) send(to_compact_json(value));
}

void BridgeReply::reject(std::string_view message) {
  if (auto send = std::exchange(m_send, nullptr)) send(std::unexpected(std::string(message)));
}
