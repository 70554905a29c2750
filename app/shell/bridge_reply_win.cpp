#include "shell/main_window_win.h"

BridgeReply::~BridgeReply() { reject("The program stopped before answering"); }

void BridgeReply::resolve(const Json& value) {
  if (!m_post) return;
  Json answer = Json::object();
  answer["id"] = m_id;
  // The value travels as JSON text, so objects keep the key order the program wrote them in.
  answer["value"] = to_compact_json(value);
  auto post = std::move(m_post);
  m_post = nullptr;
  post(answer);
}

void BridgeReply::reject(std::string_view message) {
  if (!m_post) return;
  Json answer = Json::object();
  answer["id"] = m_id;
  answer["error"] = std::string(message);
  auto post = std::move(m_post);
  m_post = nullptr;
  post(answer);
}
