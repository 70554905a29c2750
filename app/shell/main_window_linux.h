#pragma once

// The one window, "main": a GTK window holding a WebKit view of the page compiled into the
// program, served from the app:// scheme under a strict Content-Security-Policy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"

// The answer to one bridge call. Use it on the UI thread only; it answers at most once, and a
// reply dropped without an answer rejects the page's promise.
class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;

  void resolve(const Json& value);
  void reject(std::string_view message);

 private:
  WebKitScriptMessageReply* m_reply;
  JSCContext* m_context;
};

class MainWindow {
 public:
  using MessageHandler = std::function<void(const Json& message, std::unique_ptr<BridgeReply>)>;

  // Creates the window hidden, with its page loading. Returns null with `error` set on failure.
  static std::unique_ptr<MainWindow> create(GtkApplication* application, MessageHandler on_message,
                                            std::string& error);
  ~MainWindow();

  // Visible, not minimised, focused: each step tried even when the one before it failed.
  void show();
  bool visible() const;

  // Delivers an event to the page; lost when the page has not loaded yet.
  void deliver(std::string_view event, const std::string& json_payload);

  GtkWindow* gtk_window() const { return m_window; }
  WebKitWebView* web_view() const { return m_view; }

 private:
  MainWindow() = default;

  GtkWindow* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  MessageHandler m_on_message;
};
