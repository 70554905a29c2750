#include "shell/bridge_message.h"
#include "shell/main_window_win.h"

BridgeReply::~BridgeReply() { reject("The program stopped before answering"); }

void BridgeReply::resolve(const Json& value) {
  if (!m_post) return;
  auto post = std::move(m_post);
  m_post = nullptr;
  post(bridge_answer(m_id.get<std::string>(), value));
}

void BridgeReply::reject(std::string_view message) {
  if (!m_post) return;
  auto post = std::move(m_post);
  m_post = nullptr;
  post(bridge_refusal(m_id.get<std::string>(), message));
}
