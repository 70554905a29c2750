// The web view: one vtable of ICoreWebView2_4, so QueryInterface for ICoreWebView2 and _2.._4
// gives the same object. It keeps the host's event handlers (a reference each) until its
// controller is closed, its resource filters, its settings and the address it shows.

#include <stdlib.h>
#include <string.h>

#include "standin.h"

static WebView* g_newest_view = NULL;  // the live views, newest first
static volatile LONG g_next_script = 0;

static const char* const kEventNames[EVENT_COUNT] = {
    [EVENT_NAVIGATION_STARTING] = "NavigationStarting",
    [EVENT_NAVIGATION_COMPLETED] = "NavigationCompleted",
    [EVENT_NEW_WINDOW_REQUESTED] = "NewWindowRequested",
    [EVENT_WEB_RESOURCE_REQUESTED] = "WebResourceRequested",
    [EVENT_WEB_MESSAGE_RECEIVED] = "WebMessageReceived",
    [EVENT_PROCESS_FAILED] = "ProcessFailed",
    [EVENT_PERMISSION_REQUESTED] = "PermissionRequested",
    [EVENT_DOWNLOAD_STARTING] = "DownloadStarting",
};

const char* event_name(ViewEvent event) { return kEventNames[event]; }

STANDIN_UNKNOWN(webview, ICoreWebView2_4, &IID_ICoreWebView2, &IID_ICoreWebView2_2,
                &IID_ICoreWebView2_3, &IID_ICoreWebView2_4)

#define VIEW(self) ((WebView*)(self))
#define REFUSE_IF_CLOSED(self, method) \
  if (VIEW(self)->closed) return record_closed_call((StandinObject*)(self), method)

/* ---- events ---- */

static HRESULT add_handler(ICoreWebView2_4* self, ViewEvent event, IUnknown* handler,
                           EventRegistrationToken* token) {
  char method[64];
  strcpy(method, "add_");
  strcat(method, event_name(event));
  REFUSE_IF_CLOSED(self, method);
  WebView* view = VIEW(self);
  Line line;
  call_begin(&line, &view->object, method);
  if (!handler) return call_end(&line, E_INVALIDARG);
  if (view->registration_count == view->registration_capacity) {
    const size_t capacity = view->registration_capacity ? view->registration_capacity * 2 : 8;
    Registration* grown = realloc(view->registrations, capacity * sizeof(Registration));
    if (!grown) return call_end(&line, E_OUTOFMEMORY);
    view->registrations = grown;
    view->registration_capacity = capacity;
  }
  handler->lpVtbl->AddRef(handler);
  const INT64 value = ++view->next_token;
  view->registrations[view->registration_count++] = (Registration){event, handler, value};
  // The host may pass no token when it never removes the handler.
  if (token) token->value = value;
  line_number(&line, "token", value);
  return call_end(&line, S_OK);
}

static HRESULT remove_handler(ICoreWebView2_4* self, ViewEvent event,
                              EventRegistrationToken token) {
  char method[64];
  strcpy(method, "remove_");
  strcat(method, event_name(event));
  REFUSE_IF_CLOSED(self, method);
  WebView* view = VIEW(self);
  Line line;
  call_begin(&line, &view->object, method);
  line_number(&line, "token", token.value);
  for (size_t i = 0; i < view->registration_count; ++i) {
    Registration* registration = &view->registrations[i];
    if (registration->event != event || registration->token != token.value) continue;
    IUnknown* handler = registration->handler;
    memmove(registration, registration + 1,
            (view->registration_count - i - 1) * sizeof(Registration));
    --view->registration_count;
    line_bool(&line, "found", true);
    const HRESULT result = call_end(&line, S_OK);
    // The host may well keep its own reference to a handler it removed: no leak check here.
    handler->lpVtbl->Release(handler);
    return result;
  }
  line_bool(&line, "found", false);
  return call_end(&line, S_OK);
}

#define EVENT_METHODS(Name, EVENT, Handler)                                                  \
  static HRESULT STDMETHODCALLTYPE webview_add_##Name(ICoreWebView2_4* self, Handler* handler, \
                                                      EventRegistrationToken* token) {       \
    return add_handler(self, EVENT, (IUnknown*)handler, token);                              \
  }                                                                                          \
  static HRESULT STDMETHODCALLTYPE webview_remove_##Name(ICoreWebView2_4* self,              \
                                                         EventRegistrationToken token) {     \
    return remove_handler(self, EVENT, token);                                               \
  }

EVENT_METHODS(NavigationStarting, EVENT_NAVIGATION_STARTING,
              ICoreWebView2NavigationStartingEventHandler)
EVENT_METHODS(NavigationCompleted, EVENT_NAVIGATION_COMPLETED,
              ICoreWebView2NavigationCompletedEventHandler)
EVENT_METHODS(NewWindowRequested, EVENT_NEW_WINDOW_REQUESTED,
              ICoreWebView2NewWindowRequestedEventHandler)
EVENT_METHODS(WebResourceRequested, EVENT_WEB_RESOURCE_REQUESTED,
              ICoreWebView2WebResourceRequestedEventHandler)
EVENT_METHODS(WebMessageReceived, EVENT_WEB_MESSAGE_RECEIVED,
              ICoreWebView2WebMessageReceivedEventHandler)
EVENT_METHODS(ProcessFailed, EVENT_PROCESS_FAILED, ICoreWebView2ProcessFailedEventHandler)
EVENT_METHODS(PermissionRequested, EVENT_PERMISSION_REQUESTED,
              ICoreWebView2PermissionRequestedEventHandler)
EVENT_METHODS(DownloadStarting, EVENT_DOWNLOAD_STARTING,
              ICoreWebView2DownloadStartingEventHandler)

bool view_has_handler(WebView* view, ViewEvent event) {
  for (size_t i = 0; i < view->registration_count; ++i) {
    if (view->registrations[i].event == event) return true;
  }
  return false;
}

// Every event handler's Invoke takes the sender and the arguments.
typedef struct EventHandler EventHandler;
typedef struct EventHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(EventHandler* self, REFIID id, void** out);
  ULONG(STDMETHODCALLTYPE* AddRef)(EventHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(EventHandler* self);
  HRESULT(STDMETHODCALLTYPE* Invoke)(EventHandler* self, ICoreWebView2* sender, IUnknown* args);
} EventHandlerVtbl;
struct EventHandler {
  const EventHandlerVtbl* lpVtbl;
};

void view_fire(WebView* view, ViewEvent event, StandinObject* args) {
  // A handler may add or remove handlers, or close the view: the ones to call are fixed first,
  // each with a reference of the stand-in's own for the time of its call.
  size_t count = 0;
  EventHandler** handlers = malloc((view->registration_count + 1) * sizeof(EventHandler*));
  if (!handlers) return;
  for (size_t i = 0; i < view->registration_count; ++i) {
    if (view->registrations[i].event != event) continue;
    handlers[count] = (EventHandler*)view->registrations[i].handler;
    handlers[count]->lpVtbl->AddRef(handlers[count]);
    ++count;
  }
  object_add_ref(&view->object);
  for (size_t i = 0; i < count; ++i) {
    invoke_begin(event_name(event), view->object.number, args->number, S_OK);
    handler_enter();
    const HRESULT returned =
        handlers[i]->lpVtbl->Invoke(handlers[i], (ICoreWebView2*)view, (IUnknown*)args);
    handler_leave();
    invoke_end(event_name(event), view->object.number, returned);
    handlers[i]->lpVtbl->Release(handlers[i]);
  }
  object_release(&view->object);
  free(handlers);
}

static void release_registrations(WebView* view) {
  Registration* registrations = view->registrations;
  const size_t count = view->registration_count;
  view->registrations = NULL;
  view->registration_count = view->registration_capacity = 0;
  for (size_t i = 0; i < count; ++i) {
    release_host_handler(registrations[i].handler, event_name(registrations[i].event));
  }
  free(registrations);
}

void webview_close(WebView* view) {
  view->closed = true;
  release_registrations(view);
}

WebView* newest_open_view(void) {
  for (WebView* view = g_newest_view; view; view = view->older) {
    if (!view->closed) return view;
  }
  return NULL;
}

/* ---- settings, source, navigation ---- */

static HRESULT STDMETHODCALLTYPE webview_get_Settings(ICoreWebView2_4* self,
                                                      ICoreWebView2Settings** settings) {
  REFUSE_IF_CLOSED(self, "get_Settings");
  WebView* view = VIEW(self);
  if (!settings) return record_call(&view->object, "get_Settings", E_POINTER);
  if (!view->settings) view->settings = settings_create();
  if (!view->settings) return record_call(&view->object, "get_Settings", E_OUTOFMEMORY);
  object_add_ref(view->settings);
  *settings = (ICoreWebView2Settings*)view->settings;
  Line line;
  call_begin(&line, &view->object, "get_Settings");
  line_number(&line, "settings", view->settings->number);
  return call_end(&line, S_OK);
}

bool view_web_messages_enabled(WebView* view) {
  return !view->settings || settings_web_messages_enabled(view->settings);
}

void view_set_source(WebView* view, const WCHAR* uri) {
  WCHAR* copy = wide_copy(uri);
  if (!copy) return;
  free(view->source);
  view->source = copy;
}

static HRESULT STDMETHODCALLTYPE webview_get_Source(ICoreWebView2_4* self, LPWSTR* uri) {
  REFUSE_IF_CLOSED(self, "get_Source");
  if (!uri) return record_call((StandinObject*)self, "get_Source", E_POINTER);
  *uri = cotask_copy(VIEW(self)->source);
  Line line;
  call_begin(&line, (StandinObject*)self, "get_Source");
  line_wide(&line, "uri", VIEW(self)->source);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE webview_Navigate(ICoreWebView2_4* self, LPCWSTR uri) {
  REFUSE_IF_CLOSED(self, "Navigate");
  Line line;
  call_begin(&line, (StandinObject*)self, "Navigate");
  line_wide(&line, "uri", uri);
  if (!uri || !*uri) return call_end(&line, E_INVALIDARG);
  const HRESULT result = call_end(&line, S_OK);
  start_load(VIEW(self), uri, false);
  return result;
}

static HRESULT STDMETHODCALLTYPE webview_Reload(ICoreWebView2_4* self) {
  REFUSE_IF_CLOSED(self, "Reload");
  Line line;
  call_begin(&line, (StandinObject*)self, "Reload");
  line_wide(&line, "uri", VIEW(self)->source);
  const HRESULT result = call_end(&line, S_OK);
  start_load(VIEW(self), VIEW(self)->source, false);
  return result;
}

/* ---- scripts and messages ---- */

typedef struct ScriptCompletion {
  Delivery delivery;
  WebView* view;
  HRESULT result;
  WCHAR id[32];
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler;
} ScriptCompletion;

static void complete_script(Delivery* delivery) {
  ScriptCompletion* completion = (ScriptCompletion*)delivery;
  const long number = completion->view->object.number;
  invoke_begin("ScriptCompleted", number, 0, completion->result);
  handler_enter();
  const HRESULT returned = completion->handler->lpVtbl->Invoke(
      completion->handler, completion->result, SUCCEEDED(completion->result) ? completion->id : NULL);
  handler_leave();
  invoke_end("ScriptCompleted", number, returned);
  release_host_handler((IUnknown*)completion->handler, "ScriptCompleted");
  object_release(&completion->view->object);
  free(completion);
}

static HRESULT STDMETHODCALLTYPE webview_AddScriptToExecuteOnDocumentCreated(
    ICoreWebView2_4* self, LPCWSTR script,
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  REFUSE_IF_CLOSED(self, "AddScriptToExecuteOnDocumentCreated");
  Line line;
  call_begin(&line, (StandinObject*)self, "AddScriptToExecuteOnDocumentCreated");
  line_number(&line, "script_length", script ? (long long)wcslen(script) : 0);
  HRESULT failure = S_OK;
  const FailWhen when = take_failure(FAIL_SCRIPT, &failure);
  if (when == FAIL_AT_CALL) return call_end(&line, failure);
  if (!script) return call_end(&line, E_INVALIDARG);
  if (!handler) return call_end(&line, S_OK);  // the host does not want to hear back
  ScriptCompletion* completion = calloc(1, sizeof(*completion));
  if (!completion) return call_end(&line, E_OUTOFMEMORY);
  completion->delivery.run = complete_script;
  completion->view = VIEW(self);
  object_add_ref(&completion->view->object);
  completion->result = when == FAIL_AT_COMPLETION ? failure : S_OK;
  // Ids the runtime hands out are opaque text; a number keeps them apart.
  const long script_number = InterlockedIncrement(&g_next_script);
  wcscpy(completion->id, L"script-");
  _ltow(script_number, completion->id + 7, 10);
  completion->handler = handler;
  handler->lpVtbl->AddRef(handler);
  line_wide(&line, "script_id", completion->id);
  const HRESULT result = call_end(&line, S_OK);
  deliver_later(&completion->delivery, HOLD_SCRIPT);
  return result;
}

static HRESULT STDMETHODCALLTYPE webview_RemoveScriptToExecuteOnDocumentCreated(
    ICoreWebView2_4* self, LPCWSTR id) {
  REFUSE_IF_CLOSED(self, "RemoveScriptToExecuteOnDocumentCreated");
  Line line;
  call_begin(&line, (StandinObject*)self, "RemoveScriptToExecuteOnDocumentCreated");
  line_wide(&line, "script_id", id);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE webview_PostWebMessageAsJson(ICoreWebView2_4* self,
                                                              LPCWSTR json) {
  REFUSE_IF_CLOSED(self, "PostWebMessageAsJson");
  Line line;
  call_begin(&line, (StandinObject*)self, "PostWebMessageAsJson");
  line_wide(&line, "json", json);
  return call_end(&line, json ? S_OK : E_INVALIDARG);
}

static HRESULT STDMETHODCALLTYPE webview_PostWebMessageAsString(ICoreWebView2_4* self,
                                                                LPCWSTR text) {
  REFUSE_IF_CLOSED(self, "PostWebMessageAsString");
  Line line;
  call_begin(&line, (StandinObject*)self, "PostWebMessageAsString");
  line_wide(&line, "text", text);
  return call_end(&line, text ? S_OK : E_INVALIDARG);
}

/* ---- resource filters ---- */

static bool wildcard_match(const WCHAR* pattern, const WCHAR* text) {
  // '*' stands for any run of characters; the last '*' seen is where a mismatch retries from.
  const WCHAR* star = NULL;
  const WCHAR* resume = NULL;
  while (*text) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == L'\0';
}

bool view_filter_matches(WebView* view, const WCHAR* uri,
                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  for (size_t i = 0; i < view->filter_count; ++i) {
    const Filter* filter = &view->filters[i];
    const bool context_matches = filter->context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                                 filter->context == context;
    if (context_matches && wildcard_match(filter->uri, uri)) return true;
  }
  return false;
}

static HRESULT STDMETHODCALLTYPE webview_AddWebResourceRequestedFilter(
    ICoreWebView2_4* self, const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  REFUSE_IF_CLOSED(self, "AddWebResourceRequestedFilter");
  WebView* view = VIEW(self);
  Line line;
  call_begin(&line, &view->object, "AddWebResourceRequestedFilter");
  line_wide(&line, "uri", uri);
  line_number(&line, "context", context);
  if (!uri) return call_end(&line, E_INVALIDARG);
  if (view->filter_count == view->filter_capacity) {
    const size_t capacity = view->filter_capacity ? view->filter_capacity * 2 : 4;
    Filter* grown = realloc(view->filters, capacity * sizeof(Filter));
    if (!grown) return call_end(&line, E_OUTOFMEMORY);
    view->filters = grown;
    view->filter_capacity = capacity;
  }
  view->filters[view->filter_count++] = (Filter){wide_copy(uri), context};
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE webview_RemoveWebResourceRequestedFilter(
    ICoreWebView2_4* self, const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  REFUSE_IF_CLOSED(self, "RemoveWebResourceRequestedFilter");
  WebView* view = VIEW(self);
  Line line;
  call_begin(&line, &view->object, "RemoveWebResourceRequestedFilter");
  line_wide(&line, "uri", uri);
  line_number(&line, "context", context);
  if (!uri) return call_end(&line, E_INVALIDARG);
  for (size_t i = 0; i < view->filter_count; ++i) {
    if (view->filters[i].context != context || wcscmp(view->filters[i].uri, uri) != 0) continue;
    free(view->filters[i].uri);
    memmove(&view->filters[i], &view->filters[i + 1],
            (view->filter_count - i - 1) * sizeof(Filter));
    --view->filter_count;
    return call_end(&line, S_OK);
  }
  // The runtime's answer for a filter it does not have.
  return call_end(&line, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

static ICoreWebView2_4Vtbl g_webview_vtbl = {
    .QueryInterface = webview_QueryInterface,
    .AddRef = webview_AddRef,
    .Release = webview_Release,
    .get_Settings = webview_get_Settings,
    .get_Source = webview_get_Source,
    .Navigate = webview_Navigate,
    .add_NavigationStarting = webview_add_NavigationStarting,
    .remove_NavigationStarting = webview_remove_NavigationStarting,
    .add_NavigationCompleted = webview_add_NavigationCompleted,
    .remove_NavigationCompleted = webview_remove_NavigationCompleted,
    .add_PermissionRequested = webview_add_PermissionRequested,
    .remove_PermissionRequested = webview_remove_PermissionRequested,
    .add_ProcessFailed = webview_add_ProcessFailed,
    .remove_ProcessFailed = webview_remove_ProcessFailed,
    .AddScriptToExecuteOnDocumentCreated = webview_AddScriptToExecuteOnDocumentCreated,
    .RemoveScriptToExecuteOnDocumentCreated = webview_RemoveScriptToExecuteOnDocumentCreated,
    .Reload = webview_Reload,
    .PostWebMessageAsJson = webview_PostWebMessageAsJson,
    .PostWebMessageAsString = webview_PostWebMessageAsString,
    .add_WebMessageReceived = webview_add_WebMessageReceived,
    .remove_WebMessageReceived = webview_remove_WebMessageReceived,
    .add_NewWindowRequested = webview_add_NewWindowRequested,
    .remove_NewWindowRequested = webview_remove_NewWindowRequested,
    .add_WebResourceRequested = webview_add_WebResourceRequested,
    .remove_WebResourceRequested = webview_remove_WebResourceRequested,
    .AddWebResourceRequestedFilter = webview_AddWebResourceRequestedFilter,
    .RemoveWebResourceRequestedFilter = webview_RemoveWebResourceRequestedFilter,
    .add_DownloadStarting = webview_add_DownloadStarting,
    .remove_DownloadStarting = webview_remove_DownloadStarting,
};

static void destroy_webview(StandinObject* object) {
  WebView* view = (WebView*)object;
  // Only a view whose controller was never closed still has handlers here.
  release_registrations(view);
  for (WebView** at = &g_newest_view; *at; at = &(*at)->older) {
    if (*at == view) {
      *at = view->older;
      break;
    }
  }
  if (view->settings) object_release(view->settings);
  for (size_t i = 0; i < view->filter_count; ++i) free(view->filters[i].uri);
  free(view->filters);
  free(view->source);
}

WebView* webview_create(void) {
  static volatile LONG filled = 0;
  if (!InterlockedExchange(&filled, 1)) {
    fill_unimplemented_slots(&g_webview_vtbl, sizeof(g_webview_vtbl));
  }
  WebView* view = object_create(sizeof(WebView), KIND_WEBVIEW, &g_webview_vtbl, destroy_webview);
  if (!view) return NULL;
  view->source = wide_copy(L"about:blank");
  view->older = g_newest_view;
  g_newest_view = view;
  return view;
}
