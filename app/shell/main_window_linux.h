#pragma once

// The main window on Linux: a GTK window holding a WebKit view of the page compiled into the
// program, served from the app:// scheme under a strict Content-Security-Policy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/main_window.h"

// The web view, with WebKit's web and network processes, exists only while the window is wanted:
// it is made when the window is first shown and let go once the window has stayed hidden for
// `release_delay`, so the program idles in the tray without them. Showing it again makes a fresh
// one; the page asks for the status as it loads, so nothing is lost.
class WebKitMainWindow final : public MainWindow {
 public:
  // A minute: reopening soon after closing stays instant, while a window closed for good stops
  // costing memory before anyone would look at the program's footprint.
  static constexpr std::chrono::milliseconds kReleaseDelay{60'000};

  // Creates the window hidden, without its web view.
  static std::expected<std::unique_ptr<WebKitMainWindow>, std::string> create(
      GtkApplication* application, BridgeHandler on_message,
      std::chrono::milliseconds release_delay = kReleaseDelay);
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
  void release_view();
  void page_loaded();
  void hidden();
  void run_script(const std::string& script);

  GtkWindow* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  bool m_loaded = false;
  std::vector<std::string> m_waiting_scripts;
  std::chrono::milliseconds m_release_delay{};
  unsigned m_release_timer = 0;
  BridgeHandler m_on_message;
};
