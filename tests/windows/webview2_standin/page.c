// What the page and the browser do on their own: loads (NavigationStarting, the document's
// WebResourceRequested, NavigationCompleted, each step delivered later as the runtime does) and
// the events a test makes the page raise. After each event the host's decision is recorded as an
// outcome line.

#include <stdlib.h>

#include "standin.h"

typedef struct PageEvent {
  Delivery delivery;
  WebView* view;  // a reference of the delivery's own
  ViewEvent event;
  WCHAR* uri;
  WCHAR* source;
  WCHAR* json;
  int kind;  // process failure or permission kind
  bool user_initiated;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  // A step of a load: how it is to complete, and its navigation id.
  bool in_load;
  bool success;
  int status;
  UINT64 navigation_id;
} PageEvent;

static UINT64 g_next_navigation = 0;

static void run_page_event(Delivery* delivery);

static PageEvent* page_event_create(WebView* view, ViewEvent event, const WCHAR* uri) {
  PageEvent* page_event = calloc(1, sizeof(*page_event));
  if (!page_event) return NULL;
  page_event->delivery.run = run_page_event;
  page_event->view = view;
  object_add_ref(&view->object);
  page_event->event = event;
  page_event->uri = wide_copy(uri);
  return page_event;
}

static void page_event_free(PageEvent* page_event) {
  object_release(&page_event->view->object);
  free(page_event->uri);
  free(page_event->source);
  free(page_event->json);
  free(page_event);
}

static void queue(PageEvent* page_event) {
  if (!page_event) return;
  // Only a load's end can be held: that is what "the page has not finished loading" looks like.
  deliver_later(&page_event->delivery,
                page_event->event == EVENT_NAVIGATION_COMPLETED ? HOLD_NAVIGATION : HOLD_NONE);
}

// The next step of a load, carrying what the load started with.
static PageEvent* next_step(const PageEvent* step, ViewEvent event) {
  PageEvent* next = page_event_create(step->view, event, step->uri);
  if (!next) return NULL;
  next->in_load = true;
  next->success = step->success;
  next->status = step->status;
  next->navigation_id = step->navigation_id;
  next->context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  return next;
}

static void record_not_raised(const PageEvent* page_event, const char* why) {
  Line line;
  line_begin(&line);
  line_text(&line, "not_raised", event_name(page_event->event));
  line_number(&line, "object", page_event->view->object.number);
  if (page_event->uri) line_wide(&line, "uri", page_event->uri);
  line_text(&line, "why", why);
  line_write(&line);
}

static void outcome_begin(Line* line, const PageEvent* page_event) {
  line_begin(line);
  line_text(line, "outcome", event_name(page_event->event));
  line_number(line, "object", page_event->view->object.number);
}

static void navigation_starting(PageEvent* step) {
  StandinObject* args =
      navigation_starting_args_create(step->uri, step->user_initiated, step->navigation_id);
  if (!args) return;
  view_fire(step->view, EVENT_NAVIGATION_STARTING, args);
  const bool cancelled = navigation_starting_cancelled(args);
  object_release(args);
  Line line;
  outcome_begin(&line, step);
  line_wide(&line, "uri", step->uri);
  line_bool(&line, "cancelled", cancelled);
  line_write(&line);
  if (step->view->closed) return;
  if (cancelled) {
    // The runtime ends a cancelled navigation with a failed NavigationCompleted.
    PageEvent* end = next_step(step, EVENT_NAVIGATION_COMPLETED);
    if (end) {
      end->success = false;
      end->status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    }
    queue(end);
    return;
  }
  view_set_source(step->view, step->uri);
  if (view_filter_matches(step->view, step->uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
    queue(next_step(step, EVENT_WEB_RESOURCE_REQUESTED));
    return;
  }
  PageEvent* request = next_step(step, EVENT_WEB_RESOURCE_REQUESTED);
  if (request) {
    record_not_raised(request, "no filter matches the address");
    page_event_free(request);
  }
  queue(next_step(step, EVENT_NAVIGATION_COMPLETED));
}

static void web_resource_requested(PageEvent* step) {
  if (!view_filter_matches(step->view, step->uri, step->context)) {
    record_not_raised(step, "no filter matches the address");
  } else {
    StandinObject* args = web_resource_args_create(step->uri, step->context);
    if (!args) return;
    view_fire(step->view, EVENT_WEB_RESOURCE_REQUESTED, args);
    Line line;
    outcome_begin(&line, step);
    line_wide(&line, "uri", step->uri);
    StandinObject* response = web_resource_args_response(args);
    if (response) {
      line_number(&line, "status", response_status(response));
      line_number(&line, "body_bytes", response_body_bytes(response));
      line_wide(&line, "headers", response_headers(response));
    } else {
      line_null(&line, "status");
      line_number(&line, "body_bytes", 0);
      line_null(&line, "headers");
    }
    line_write(&line);
    // The arguments go now, and with them the response and, if the host kept none, its stream.
    object_release(args);
  }
  if (step->in_load && !step->view->closed) queue(next_step(step, EVENT_NAVIGATION_COMPLETED));
}

static void navigation_completed(PageEvent* step) {
  StandinObject* args =
      navigation_completed_args_create(step->success, step->status, step->navigation_id);
  if (!args) return;
  view_fire(step->view, EVENT_NAVIGATION_COMPLETED, args);
  object_release(args);
}

static void web_message_received(PageEvent* page_event) {
  if (!view_web_messages_enabled(page_event->view)) {
    record_not_raised(page_event, "web messages are turned off in the settings");
    return;
  }
  StandinObject* args = web_message_args_create(page_event->source, page_event->json);
  if (!args) return;
  view_fire(page_event->view, EVENT_WEB_MESSAGE_RECEIVED, args);
  object_release(args);
}

static void new_window_requested(PageEvent* page_event) {
  StandinObject* args = new_window_args_create(page_event->uri);
  if (!args) return;
  view_fire(page_event->view, EVENT_NEW_WINDOW_REQUESTED, args);
  Line line;
  outcome_begin(&line, page_event);
  line_wide(&line, "uri", page_event->uri);
  line_bool(&line, "handled", new_window_handled(args));
  line_write(&line);
  object_release(args);
}

static void process_failed(PageEvent* page_event) {
  StandinObject* args = process_failed_args_create(page_event->kind);
  if (!args) return;
  view_fire(page_event->view, EVENT_PROCESS_FAILED, args);
  object_release(args);
  // Once its handlers have heard of it, the view goes with the browser that showed it.
  if (page_event->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
      page_event->view->controller) {
    controller_lose_browser(page_event->view->controller);
  }
}

static void permission_requested(PageEvent* page_event) {
  StandinObject* args = permission_args_create(page_event->view->source, page_event->kind);
  if (!args) return;
  view_fire(page_event->view, EVENT_PERMISSION_REQUESTED, args);
  Line line;
  outcome_begin(&line, page_event);
  line_number(&line, "kind", page_event->kind);
  line_number(&line, "state", permission_state(args));
  line_write(&line);
  object_release(args);
}

static void download_starting(PageEvent* page_event) {
  // The event exists only on ICoreWebView2_4: a host that never registered for it downloads
  // the way the browser does by itself, which the stand-in does not do.
  if (!view_has_handler(page_event->view, EVENT_DOWNLOAD_STARTING)) {
    record_not_raised(page_event, "no DownloadStarting handler is registered");
    return;
  }
  StandinObject* args = download_args_create(page_event->uri);
  if (!args) return;
  view_fire(page_event->view, EVENT_DOWNLOAD_STARTING, args);
  Line line;
  outcome_begin(&line, page_event);
  line_wide(&line, "uri", page_event->uri);
  line_bool(&line, "cancelled", download_cancelled(args));
  line_bool(&line, "handled", download_handled(args));
  line_write(&line);
  object_release(args);
}

static void run_page_event(Delivery* delivery) {
  PageEvent* page_event = (PageEvent*)delivery;
  if (page_event->view->closed) {
    // A closed view raises nothing more.
    Line line;
    line_begin(&line);
    line_text(&line, "dropped", event_name(page_event->event));
    line_number(&line, "object", page_event->view->object.number);
    line_text(&line, "why", "the view was closed");
    line_write(&line);
    page_event_free(page_event);
    return;
  }
  switch (page_event->event) {
    case EVENT_NAVIGATION_STARTING: navigation_starting(page_event); break;
    case EVENT_WEB_RESOURCE_REQUESTED: web_resource_requested(page_event); break;
    case EVENT_NAVIGATION_COMPLETED: navigation_completed(page_event); break;
    case EVENT_WEB_MESSAGE_RECEIVED: web_message_received(page_event); break;
    case EVENT_NEW_WINDOW_REQUESTED: new_window_requested(page_event); break;
    case EVENT_PROCESS_FAILED: process_failed(page_event); break;
    case EVENT_PERMISSION_REQUESTED: permission_requested(page_event); break;
    case EVENT_DOWNLOAD_STARTING: download_starting(page_event); break;
    case EVENT_COUNT: break;
  }
  page_event_free(page_event);
}

void start_load(WebView* view, const WCHAR* uri, bool user_initiated) {
  PageEvent* start = page_event_create(view, EVENT_NAVIGATION_STARTING, uri);
  if (!start) return;
  start->in_load = true;
  start->user_initiated = user_initiated;
  start->navigation_id = ++g_next_navigation;
  start->context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  // How a load ends is fixed when it starts: a later next_navigation is for later loads.
  next_navigation_outcome(&start->success, &start->status);
  queue(start);
}

void queue_web_resource_request(WebView* view, const WCHAR* uri,
                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  PageEvent* request = page_event_create(view, EVENT_WEB_RESOURCE_REQUESTED, uri);
  if (request) request->context = context;
  queue(request);
}

void queue_web_message(WebView* view, const WCHAR* source, const WCHAR* json) {
  PageEvent* message = page_event_create(view, EVENT_WEB_MESSAGE_RECEIVED, NULL);
  if (message) {
    message->source = wide_copy(source);
    message->json = wide_copy(json);
  }
  queue(message);
}

void queue_new_window(WebView* view, const WCHAR* uri) {
  queue(page_event_create(view, EVENT_NEW_WINDOW_REQUESTED, uri));
}

void queue_process_failed(WebView* view, int kind) {
  PageEvent* failure = page_event_create(view, EVENT_PROCESS_FAILED, NULL);
  if (failure) failure->kind = kind;
  queue(failure);
}

void queue_permission(WebView* view, int kind) {
  PageEvent* permission = page_event_create(view, EVENT_PERMISSION_REQUESTED, NULL);
  if (permission) permission->kind = kind;
  queue(permission);
}

void queue_download(WebView* view, const WCHAR* uri) {
  queue(page_event_create(view, EVENT_DOWNLOAD_STARTING, uri));
}
