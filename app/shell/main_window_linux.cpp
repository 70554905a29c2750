/*
 * Builds a GTK window around a WebKit view of the program's own page and carries calls and events
 * between the two. MainWindow::create wires the web context, page scheme, bridge script and
 * message handler first and loads the page last, so the page finds all of them in place. A call
 * from the page arrives as a script message, is checked against the page's origin, and goes to the
 * message handler with a BridgeReply that settles it, at once or later. Events travel the other
 * way through deliver, as a script run in the page.
 */
#include "shell/main_window_linux.h"

#include "embedded/shell_resources.h"
#include "shell/page_scheme_linux.h"
#include "shell/shipped_settings.h"

namespace {

constexpr int kWidth = 460;
constexpr int kHeight = 640;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 520;
// The signal name connected in create repeats this text after "::"; if the two differ, no call
// from the page reaches the handler.
constexpr const char* kBridgeChannel = "dezezaviv";

std::string_view shell_resource(std::string_view name) {
  for (const EmbeddedFile& file : shell_resources()) {
    if (file.name == name) return file.bytes;
  }
  return {};
}

// The caller owns the returned reference and must unref it; bytes that cannot be decoded give
// null.
GdkPixbuf* load_png(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so without this reference it would go with the loader's unref
    // below.
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

gboolean hide_instead_of_closing(GtkWidget* window, GdkEvent*, gpointer) {
  // TRUE stops GTK's default handling, which would destroy the window; hidden, it keeps its loaded
  // page for the next show.
  gtk_widget_hide(window);
  return TRUE;
}

// The view only ever shows our own page: any navigation elsewhere, and any new window, is refused.
gboolean keep_to_own_page(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && std::string_view(uri).starts_with(kPageOrigin)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as those about responses, are left to WebKit's default.
  return FALSE;
}

gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

}  // namespace

// Takes its own references, because the answer may be given after the signal handler that lent
// these objects has returned.
BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : m_reply(webkit_script_message_reply_ref(reply)),
      m_context(JSC_CONTEXT(g_object_ref(context))) {}

BridgeReply::~BridgeReply() {
  if (m_reply) reject("The program stopped before answering");
  g_object_unref(m_context);
}

// The value reaches the page as a string of JSON text, not as an object: {"a":1} arrives as the
// seven characters of that text, for the page's side to parse.
void BridgeReply::resolve(const Json& value) {
  // A null m_reply means the answer was already given, so a second one does nothing.
  if (!m_reply) return;
  const std::string json = to_compact_json(value);
  JSCValue* result = jsc_value_new_string(m_context, json.c_str());
  webkit_script_message_reply_return_value(m_reply, result);
  g_object_unref(result);
  webkit_script_message_reply_unref(m_reply);
  m_reply = nullptr;
}

void BridgeReply::reject(std::string_view message) {
  if (!m_reply) return;
  webkit_script_message_reply_return_error_message(m_reply, std::string(message).c_str());
  webkit_script_message_reply_unref(m_reply);
  m_reply = nullptr;
}

std::unique_ptr<MainWindow> MainWindow::create(GtkApplication* application,
                                               MessageHandler on_message, std::string& error) {
  std::unique_ptr<MainWindow> window(new MainWindow());
  window->m_on_message = std::move(on_message);

  // Nothing of the page's needs to outlive the process, so WebKit keeps no data on disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_page_scheme(context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string bridge(shell_resource("bridge.js"));
  const char* const allowed[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel,
                                                                         nullptr);
  // The handler keeps the object's raw address, which stays the same when the unique_ptr is
  // returned to the caller.
  g_signal_connect(
      content, "script-message-with-reply-received::dezezaviv",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     MainWindow* self) -> gboolean {
        // Made before the origin check, so a refused call is answered too.
        auto answer = std::make_unique<BridgeReply>(reply, jsc_value_get_context(value));
        // Calls are only taken from our own page, never from anything else the view shows.
        const char* uri = webkit_web_view_get_uri(self->m_view);
        if (!uri || !std::string_view(uri).starts_with(kPageOrigin)) {
          answer->reject("not allowed");
          return TRUE;
        }
        // The result is null for a value JSON cannot express, such as undefined; it is then parsed
        // as empty text.
        char* json = jsc_value_to_json(value, 0);
        const Json message = parse_json_or_null(json ? json : "");
        g_free(json);
        self->m_on_message(message, std::move(answer));
        return TRUE;
      }),
      window.get());

  // Both properties can only be set at construction; the view takes its own references, so ours
  // are dropped right after.
  window->m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(window->m_view, "decide-policy", G_CALLBACK(keep_to_own_page), nullptr);
  g_signal_connect(window->m_view, "context-menu", G_CALLBACK(no_context_menu), nullptr);

  window->m_window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window->m_window, std::string(shipped::kProductName).c_str());
  gtk_window_set_default_size(window->m_window, kWidth, kHeight);
  GdkGeometry minimum{};
  minimum.min_width = kMinimumWidth;
  minimum.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window->m_window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = load_png(shell_resource("128x128.png"))) {
    gtk_window_set_icon(window->m_window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window->m_window), GTK_WIDGET(window->m_view));
  // Showing the window does not show its children, so the view is marked visible now and appears
  // together with the window.
  gtk_widget_show(GTK_WIDGET(window->m_view));
  g_signal_connect(window->m_window, "delete-event", G_CALLBACK(hide_instead_of_closing), nullptr);

  // The window is created hidden; a hidden view still loads its page.
  webkit_web_view_load_uri(window->m_view, kPageUrl);
  if (!window->m_window || !window->m_view) {
    error = "the window could not be created";
    return nullptr;
  }
  return window;
}

MainWindow::~MainWindow() {
  // GTK itself holds on to a top-level window until it is destroyed; destroying it takes the
  // contained view along.
  if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window));
}

void MainWindow::show() {
  gtk_widget_show(GTK_WIDGET(m_window));
  gtk_window_deiconify(m_window);
  gtk_window_present(m_window);
}

// Reports whether the window is shown or hidden, so a minimised window still counts as visible.
bool MainWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(m_window)); }

void MainWindow::deliver(std::string_view event, const std::string& json_payload) {
  // Encoding the name as JSON quotes and escapes it, while the payload is pasted in as it is and
  // must already be valid JSON: event status with payload {"n":1} becomes
  // window.__dezezavivDeliver("status", {"n":1});
  const std::string script = "window.__dezezavivDeliver(" + to_compact_json(Json(event)) + ", " +
                             json_payload + ");";
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}
