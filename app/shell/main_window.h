#pragma once

// The one window, "main", as the portable desktop sees it: a native window holding a web view of
// the page compiled into the program. Each OS supplies it through DesktopPlatform::create_window.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"

// The answer to one bridge call. Used on the UI thread only; it answers at most once, and a reply
// dropped without an answer rejects the page's promise.
class BridgeReply {
 public:
  // Carries the answer to the page: the value as JSON text, or the failure's message. Each web
  // engine supplies its own way of getting it there.
  using Send = std::function<void(std::expected<std::string, std::string> answer)>;

  explicit BridgeReply(Send send) : m_send(std::move(send)) {}
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;

  void resolve(const Json& value);
  void reject(std::string_view message);

 private:
  Send m_send;
};

// One message from the page (already parsed as JSON; null when it was not JSON), and its reply.
using BridgeHandler = std::function<void(const Json& message, std::unique_ptr<BridgeReply> reply)>;

class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // Visible, not minimised, focused: each step tried even when the one before it failed.
  virtual void show() = 0;
  virtual bool visible() const = 0;

  // Delivers an event to the page; dropped when no page is loaded.
  virtual void deliver(std::string_view event, const std::string& json_payload) = 0;
};
