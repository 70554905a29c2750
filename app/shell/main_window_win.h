#pragma once

// The one window, "main", on Windows: a top-level window holding a WebView2 view of the page
// compiled into the program (main_window_webview2_win.cpp). A build without the WebView2 SDK has
// a host that refuses to start instead (main_window_missing_win.cpp).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"

// The answer to one bridge call. Used on the UI thread only; it answers at most once, and a
// reply dropped without an answer rejects the page's promise.
class BridgeReply {
 public:
  using Post = std::function<void(const Json& answer)>;

  BridgeReply(Post post, Json id) : m_post(std::move(post)), m_id(std::move(id)) {}
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;

  void resolve(const Json& value);
  void reject(std::string_view message);

 private:
  Post m_post;
  Json m_id;
};

class MainWindow {
 public:
  using MessageHandler = std::function<void(const Json& message, std::unique_ptr<BridgeReply>)>;

  virtual ~MainWindow() = default;

  // Creates the window hidden, with its page loading; a failure's text otherwise. When the
  // system's web view runtime is missing, the user is told so in a dialog first.
  static std::unique_ptr<MainWindow> create(MessageHandler on_message, std::string& error);

  // Visible, not minimised, focused: each step tried even when the one before it failed.
  virtual void show() = 0;
  virtual bool visible() const = 0;
  // Delivers an event to the page; lost when the page has not loaded yet.
  virtual void deliver(std::string_view event, const std::string& json_payload) = 0;
  // The native window (HWND), the owner of dialogs.
  virtual void* native_window() const = 0;
};
