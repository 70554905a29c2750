#pragma once

// The main window as the window host shows it: a GTK window holding a WebKit view of the page
// compiled into the program, served from the app:// scheme under a strict Content-Security-Policy.
// WebKitGTK must have been loaded (webkit_library.h) before one is created.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/main_window.h"

// The view is made when the window is first shown. It is let go with the whole window host: the
// program ends its host once the window has stayed hidden for a while (window_process.h).
class WebKitMainWindow final : public MainWindow {
 public:
  // Creates the window hidden, without its web view.
  static std::expected<std::unique_ptr<WebKitMainWindow>, std::string> create(
      BridgeHandler on_message);
  ~WebKitMainWindow() override;

  void show() override;
  bool visible() const override;
  // Delivered at once to a loaded page, kept for a page that is still loading (a pairing started
  // by the link that opened the window may end first), dropped when there is no page.
  void deliver(std::string_view event, const std::string& json_payload) override;

  GtkWindow* gtk_window() const { return m_window; }
  // The page's view; null while the window has none.
  WebKitWebView* web_view() const { return m_view; }

 private:
  WebKitMainWindow() = default;
  void create_view();
  void page_loaded();
  void run_script(const std::string& script);

  GtkWindow* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  bool m_loaded = false;
  std::vector<std::string> m_waiting_scripts;
  BridgeHandler m_on_message;
};
