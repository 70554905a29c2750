#pragma once

// WebKitGTK, loaded at run time by the window host only. The tray program never maps it: its
// libraries would cost the program tens of megabytes all day for a window that is mostly closed.
// The headers give the functions' types; the library gives their addresses.

#include <webkit2/webkit2.h>

#include <expected>
#include <string>

// Every WebKitGTK, JavaScriptCore and libsoup function the window calls. A call to one not listed
// here fails to link, since the program has no link-time WebKit at all.
#define TD_WEBKIT_FUNCTIONS(X)                                              \
  X(jsc_value_get_context)                                                  \
  X(jsc_value_new_string)                                                   \
  X(jsc_value_to_json)                                                      \
  X(soup_message_headers_append)                                            \
  X(soup_message_headers_new)                                               \
  X(webkit_navigation_action_get_request)                                   \
  X(webkit_navigation_policy_decision_get_navigation_action)                \
  X(webkit_policy_decision_ignore)                                          \
  X(webkit_policy_decision_use)                                             \
  X(webkit_script_message_reply_ref)                                        \
  X(webkit_script_message_reply_return_error_message)                       \
  X(webkit_script_message_reply_return_value)                               \
  X(webkit_script_message_reply_unref)                                      \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled)            \
  X(webkit_security_manager_register_uri_scheme_as_secure)                  \
  X(webkit_uri_request_get_uri)                                             \
  X(webkit_uri_scheme_request_finish_error)                                 \
  X(webkit_uri_scheme_request_finish_with_response)                         \
  X(webkit_uri_scheme_request_get_path)                                     \
  X(webkit_uri_scheme_response_new)                                         \
  X(webkit_uri_scheme_response_set_content_type)                            \
  X(webkit_uri_scheme_response_set_http_headers)                            \
  X(webkit_user_content_manager_add_script)                                 \
  X(webkit_user_content_manager_new)                                        \
  X(webkit_user_content_manager_register_script_message_handler_with_reply) \
  X(webkit_user_script_new)                                                 \
  X(webkit_user_script_unref)                                               \
  X(webkit_web_context_get_security_manager)                                \
  X(webkit_web_context_new_with_website_data_manager)                       \
  X(webkit_web_context_register_uri_scheme)                                 \
  X(webkit_web_view_evaluate_javascript)                                    \
  X(webkit_web_view_get_type)                                               \
  X(webkit_web_view_get_uri)                                                \
  X(webkit_web_view_load_uri)                                               \
  X(webkit_web_view_set_background_color)                                   \
  X(webkit_website_data_manager_new_ephemeral)

struct WebKitLibrary {
#define TD_WEBKIT_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TD_WEBKIT_FUNCTIONS(TD_WEBKIT_FUNCTION_POINTER)
#undef TD_WEBKIT_FUNCTION_POINTER
};

// Loads the library and finds every function on the first call; later calls give the same
// table, or the same failure ("WebKitGTK 4.1 could not be loaded: ...").
std::expected<const WebKitLibrary*, std::string> load_webkit_library();

// The loaded table; only called once load_webkit_library() has succeeded.
const WebKitLibrary& webkit();
