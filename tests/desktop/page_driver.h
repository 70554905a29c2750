#pragma once

// Drives the real window's page from a test: runs JavaScript in the page (the same world the
// page's own scripts use) and spins the GTK main loop until an answer or a condition arrives.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/json.h"

// Spins the main loop until `done` holds or `limit` passes; returns whether it held.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

struct PageAnswer {
  bool ok = false;
  Json value;         // the resolved value when ok
  std::string error;  // the rejection's text otherwise
};

// Awaits `expression` inside the page and returns what it resolved with or rejected with.
PageAnswer run_in_page(WebKitWebView* view, const std::string& expression);
