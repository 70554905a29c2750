/*
 * Runs JavaScript in a web view and waits for its result by turning the GTK main loop on the
 * calling thread. The script packs its outcome into JSON text, the callback stores that text, and
 * run_in_page unpacks it into a PageAnswer.
 */
#include "desktop/page_driver.h"

#include <gtk/gtk.h>

#include <optional>

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Does not block when nothing is pending, so the deadline is still noticed on an idle loop.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

PageAnswer run_in_page(WebKitWebView* view, const std::string& expression) {
  // The parentheses mean only an expression fits, not statements. For example, 1+1 gives
  // {"ok":true,"value":2}.
  const std::string body =
      "try { return JSON.stringify({ok: true, value: await (" + expression +
      ")}); }"
      " catch (e) { return JSON.stringify({ok: false, error: String(e && e.message !== undefined"
      " ? e.message : e)}); }";
  std::optional<std::string> answer;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<std::optional<std::string>*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // Exceptions in the expression are caught by the script itself; this covers a call that
        // failed as a whole, such as one with a syntax error.
        if (!value) {
          *out = Json{{"ok", false}, {"error", error ? error->message : "no value"}}.dump();
          if (error) g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        *out = text ? text : "";
        g_free(text);
        g_object_unref(value);
      },
      &answer);
  if (!spin_until([&] { return answer.has_value(); })) return {false, nullptr, "timed out"};
  const Json parsed = parse_json_or_null(*answer);
  if (!parsed.is_object()) return {false, nullptr, "unreadable answer: " + *answer};
  PageAnswer result;
  result.ok = parsed.value("ok", false);
  if (result.ok) {
    // JSON.stringify drops an undefined value, so a missing key becomes null.
    result.value = parsed.contains("value") ? parsed["value"] : Json(nullptr);
  } else {
    result.error = parsed.value("error", "");
  }
  return result;
}
