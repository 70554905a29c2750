#pragma once

#include <webkit2/webkit2.h>

// Serves the page's embedded files at app://localhost/<name>, each answer carrying the page's
// Content-Security-Policy. Nothing is read from disk.
void register_page_scheme(WebKitWebContext* context);

inline constexpr const char* kWebKitPageScheme = "app";
inline constexpr const char* kWebKitPageUrl = "app://localhost/index.html";
inline constexpr const char* kWebKitPageOrigin = "app://localhost/";
