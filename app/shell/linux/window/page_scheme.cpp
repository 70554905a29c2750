#include "shell/linux/window/page_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "embedded/page_assets.h"
#include "shell/linux/window/webkit_library.h"
#include "shell/page_address.h"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string_view path = webkit().webkit_uri_scheme_request_get_path(request);
  while (path.starts_with('/')) path.remove_prefix(1);
  // "/index.html" has become "index.html" by now, and a bare "/" is empty and gets the start page.
  if (path.empty()) path = "index.html";

  // Names must match whole, so a path with ".." is just another unknown name.
  for (const EmbeddedFile& file : page_assets()) {
    if (file.name != path) continue;
    // The files are stored gzip-compressed and inflated as WebKit reads them.
    GInputStream* packed =
        g_memory_input_stream_new_from_data(file.bytes.data(), file.bytes.size(), nullptr);
    // The converter stream takes its own references to both objects, so ours are dropped at once.
    GZlibDecompressor* inflate = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    GInputStream* stream = g_converter_input_stream_new(packed, G_CONVERTER(inflate));
    g_object_unref(inflate);
    g_object_unref(packed);

    // The length is -1, meaning unknown, because the inflated size is not known before reading;
    // file.bytes.size() is the packed size.
    WebKitURISchemeResponse* response = webkit().webkit_uri_scheme_response_new(stream, -1);
    webkit().webkit_uri_scheme_response_set_content_type(
        response, std::string(page_content_type(path)).c_str());
    // The response takes ownership of these headers when they are set, so they are not freed here.
    SoupMessageHeaders* headers = webkit().soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    webkit().soup_message_headers_append(headers, "Content-Security-Policy",
                                         std::string(kPageContentSecurityPolicy).c_str());
    webkit().webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit().webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page file");
  webkit().webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  webkit().webkit_web_context_register_uri_scheme(context, kWebKitPageScheme, serve, nullptr,
                                                  nullptr);
  // Marked as secure, the scheme is treated like https rather than as insecure content; marked for
  // CORS, it can be the target of cross-origin requests.
  WebKitSecurityManager* security = webkit().webkit_web_context_get_security_manager(context);
  webkit().webkit_security_manager_register_uri_scheme_as_secure(security, kWebKitPageScheme);
  webkit().webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kWebKitPageScheme);
}
