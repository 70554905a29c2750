/*
 * Builds a hidden GTK window and, on the first show, puts a WebKit view in it that loads the
 * embedded page. Script messages from the page go through a reply wrapper to the handler given at
 * creation, which may answer later. In the other direction, events become script calls; those that
 * come before the load finishes wait in a queue that the end of the load empties. Closing merely
 * hides the window, so the view and its page survive until the object is destroyed.
 */
#include "shell/linux/window/main_window.h"

#include "embedded/shell_resources.h"
#include "shell/linux/window/page_scheme.h"
#include "shell/linux/window/webkit_library.h"
#include "state/shipped_settings.h"

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 640;
// The smallest size the user can drag the window to: 60 narrower and 120 shorter than the size it
// opens with.
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 520;
// The signal name connected in create_view ends in this same word; change one without the other
// and the page's messages no longer reach the handler.
constexpr const char* kBridgeChannel = "dezezaviv";
// The page's background colour, also the window's until the page is painted.
constexpr const char* kBackgroundCss = "window { background-color: #1d1410; }";

// An unknown name gives an empty view, not an error, so a caller has to cope with empty bytes.
std::string_view shell_resource(std::string_view name) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

// The caller owns the returned reference and must unref it. Bytes that do not decode give null.
GdkPixbuf* load_png(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf, so without a reference of our own the image would go with the
    // loader below.
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Returning TRUE stops GTK's default answer to the close button, which destroys the window and
// would leave m_window dangling.
gboolean hide_instead_of_closing(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;
}

// The view only ever shows our own page: any navigation elsewhere, and any new window, is refused.
gboolean keep_to_own_page(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit().webkit_navigation_policy_decision_get_navigation_action(
            reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
    const char* uri =
        webkit().webkit_uri_request_get_uri(webkit().webkit_navigation_action_get_request(action));
    // The origin ends in a slash, so a longer host name that merely begins with "localhost" does
    // not match. A request without a URI is refused as well.
    if (uri && std::string_view(uri).starts_with(kWebKitPageOrigin)) {
      webkit().webkit_policy_decision_use(decision);
    } else {
      webkit().webkit_policy_decision_ignore(decision);
    }
    // TRUE tells WebKit the decision is made here; otherwise its default handler would decide.
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit().webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other kinds, such as response decisions, keep WebKit's default handling.
  return FALSE;
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // TRUE keeps WebKit from showing its menu.
  return TRUE;
}

// A bridge reply held by WebKit until the program answers, perhaps later and from a task.
std::unique_ptr<BridgeReply> reply_through(WebKitScriptMessageReply* reply, JSCContext* context) {
  // Holds one reference each to the reply and its script context, and drops them when the last
  // copy of the closure below goes, whether or not an answer was given.
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~Held() {
      webkit().webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  // Made in place: a copy of Held would let go of the references twice.
  std::shared_ptr<Held> held(new Held{webkit().webkit_script_message_reply_ref(reply),
                                      static_cast<JSCContext*>(g_object_ref(context))});
  return std::make_unique<BridgeReply>([held](std::expected<std::string, std::string> answer) {
    if (!answer) {
      // The page's promise for this message is rejected with this text.
      webkit().webkit_script_message_reply_return_error_message(held->reply,
                                                                answer.error().c_str());
      return;
    }
    // The answer reaches the page as a JavaScript string, so the page has to parse any JSON in it
    // itself.
    JSCValue* result = webkit().jsc_value_new_string(held->context, answer->c_str());
    webkit().webkit_script_message_reply_return_value(held->reply, result);
    g_object_unref(result);
  });
}

}  // namespace

// Makes the window without showing it or starting WebKit's view; show() does both later.
std::expected<std::unique_ptr<WebKitMainWindow>, std::string> WebKitMainWindow::create(
    BridgeHandler on_message) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<WebKitMainWindow> window(new WebKitMainWindow());
  window->m_on_message = std::move(on_message);

  window->m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The half-made object is destroyed here; its destructor returns at once because m_window is
  // null.
  if (!window->m_window) return std::unexpected("the window could not be created");
  gtk_window_set_title(window->m_window, std::string(shipped::kProductName).c_str());
  gtk_window_set_default_size(window->m_window, kWidth, kHeight);
  GdkGeometry minimum{};
  minimum.min_width = kMinimumWidth;
  minimum.min_height = kMinimumHeight;
  // The flag makes GTK read just the minimum fields; the rest of the zeroed struct is ignored.
  gtk_window_set_geometry_hints(window->m_window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  // An icon that cannot be loaded does not stop the window from opening.
  if (GdkPixbuf* icon = load_png(shell_resource("128x128.png"))) {
    gtk_window_set_icon(window->m_window, icon);
    g_object_unref(icon);
  }
  // The frame appears in the page's own colour while the page is still being painted.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kBackgroundCss, -1, nullptr);
  // A provider added to a widget's own style context styles that widget alone, not its children,
  // which is why the view gets its colour separately in create_view.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window->m_window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window->m_window, "delete-event", G_CALLBACK(hide_instead_of_closing), nullptr);
  return window;
}

// Sets up the context, the bridge and then the view, and starts the load last, so that the scheme,
// the injected script and the signal handlers are in place before the page asks for anything.
void WebKitMainWindow::create_view() {
  // Nothing of the page's needs to outlive the process, so WebKit keeps no data on disk.
  WebKitWebsiteDataManager* data = webkit().webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit().webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_page_scheme(context);

  WebKitUserContentManager* content = webkit().webkit_user_content_manager_new();
  // Copied into a string because WebKit needs a terminating null, which a string_view does not
  // promise.
  const std::string bridge(shell_resource("bridge.js"));
  const char* const allowed[] = {"app://localhost/*", nullptr};
  // Injected at document start, the bridge exists before the page's own scripts run. Frames inside
  // the page do not get it.
  WebKitUserScript* script = webkit().webkit_user_script_new(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit().webkit_user_content_manager_add_script(content, script);
  webkit().webkit_user_script_unref(script);
  webkit().webkit_user_content_manager_register_script_message_handler_with_reply(
      content, kBridgeChannel, nullptr);
  g_signal_connect(
      content, "script-message-with-reply-received::dezezaviv",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     WebKitMainWindow* self) -> gboolean {
        // Wrapped before the checks, so a refusal travels the same way as a real answer.
        auto answer = reply_through(reply, webkit().jsc_value_get_context(value));
        // Calls are only taken from our own page, never from anything else the view shows.
        const char* uri = self->m_view ? webkit().webkit_web_view_get_uri(self->m_view) : nullptr;
        if (!uri || !std::string_view(uri).starts_with(kWebKitPageOrigin)) {
          answer->reject("not allowed");
          return TRUE;
        }
        // A value that has no JSON form gives null here and is parsed as empty text.
        char* json = webkit().jsc_value_to_json(value, 0);
        const Json message = parse_json_or_null(json ? json : "");
        g_free(json);
        self->m_on_message(message, std::move(answer));
        // TRUE means the reply is taken care of, even if the answer comes after this returns.
        return TRUE;
      }),
      this);

  // Both properties can be set only at construction, hence g_object_new with the two together. The
  // view takes its own references, so ours are dropped right after.
  m_view =
      static_cast<WebKitWebView*>(g_object_new(webkit().webkit_web_view_get_type(), "web-context",
                                               context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  // The same colour as kBackgroundCss, #1d1410, as fractions: 0x1d is 29, and 29/255 is about
  // 0.114. Change both together.
  const GdkRGBA background{0x1d / 255.0, 0x14 / 255.0, 0x10 / 255.0, 1.0};
  webkit().webkit_web_view_set_background_color(m_view, &background);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(keep_to_own_page), nullptr);
  g_signal_connect(m_view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(m_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, WebKitMainWindow* self) {
                     if (event == WEBKIT_LOAD_FINISHED) self->page_loaded();
                   }),
                   this);
  // The container takes over the view's floating reference, so m_view is a borrowed pointer that
  // lives as long as the window.
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  gtk_widget_show(GTK_WIDGET(m_view));
  webkit().webkit_web_view_load_uri(m_view, kWebKitPageUrl);
}

// Runs the queued scripts in the order they were delivered. m_loaded is set first, so later events
// skip the queue.
void WebKitMainWindow::page_loaded() {
  m_loaded = true;
  // Moved to a local first, so the loop does not walk the member itself; clear() then gives the
  // moved-from vector a known empty state.
  auto waiting = std::move(m_waiting_scripts);
  m_waiting_scripts.clear();
  for (const std::string& script : waiting) run_script(script);
}

WebKitMainWindow::~WebKitMainWindow() {
  // Null when create() failed before there was a window.
  if (!m_window) return;
  // Destroying hides the window: nothing of this object may be called back any more.
  g_signal_handlers_disconnect_by_data(m_window, this);
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
  // Destroys the view too, as the window's child.
  gtk_widget_destroy(GTK_WIDGET(m_window));
}

// Works from each state: the first call makes the view, a hidden window is shown, and a minimised
// or covered one is brought forward.
void WebKitMainWindow::show() {
  if (!m_view) create_view();
  gtk_widget_show(GTK_WIDGET(m_window));
  gtk_window_deiconify(m_window);
  gtk_window_present(m_window);
}

// This is the widget's visible flag, so a minimised or covered window still counts as visible.
bool WebKitMainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(m_window)); }

void WebKitMainWindow::deliver(std::string_view event, const std::string& json_payload) {
  if (!m_view) return;
  // The event is encoded as a JSON string, which quotes and escapes it, while the payload is
  // inserted as it is and must already be valid JSON. Event paired with payload {"ok":true} gives
  // window.__dezezavivDeliver("paired", {"ok":true});
  const std::string script =
      "window.__dezezavivDeliver(" + to_compact_json(Json(event)) + ", " + json_payload + ");";
  if (!m_loaded) {
    m_waiting_scripts.push_back(script);
    return;
  }
  run_script(script);
}

// Needs an existing view. No callback is passed, so the script's result and its errors go
// unnoticed here.
void WebKitMainWindow::run_script(const std::string& script) {
  webkit().webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
}
