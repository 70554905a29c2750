#pragma once

// The stand-in WebView2 runtime's parts, shared between its files. PROTOCOL.md beside this file is
// the contract with the tests; names written to the record come from there.
//
// Threads: the host's calls, every delivery and every command run on one thread, the thread of
// the first CreateCoreWebView2EnvironmentWithOptions call (the host's UI thread). Only the record,
// the control connection's reader and the few settings a command may change before that thread
// is known are touched from elsewhere, under their own locks.

#define CINTERFACE
#include <windows.h>
// after windows.h
#include <WebView2.h>

#include <stdbool.h>
#include <stddef.h>

/* ---- the record (record.c) ---- */

// One record line being built: a JSON object written member by member.
typedef struct Line {
  char* text;
  size_t length;
  size_t capacity;
} Line;

void line_begin(Line* line);
void line_text(Line* line, const char* key, const char* utf8);  // null when utf8 is NULL
void line_wide(Line* line, const char* key, const WCHAR* text);  // null when text is NULL
void line_number(Line* line, const char* key, long long value);
void line_bool(Line* line, const char* key, bool value);
void line_null(Line* line, const char* key);
void line_hresult(Line* line, const char* key, HRESULT value);
void line_json(Line* line, const char* key, const char* json);  // json is already JSON text
// Adds seq, ms, thread, ui and in_handler, then writes the line whole; the line is freed.
void line_write(Line* line);

// Opens the file named by TD_WEBVIEW2_STANDIN_RECORD; false when there is none to open.
bool record_open(void);
bool record_enabled(void);
// The last line: what is still alive and waiting. Written at most once; code is LLONG_MIN when
// the exit code is not known yet. process_ending means the other threads are gone (process
// detach), so no lock is taken and nothing is allocated.
void record_exit(const char* how, long long code, bool process_ending);

// UTF-8 text of a UTF-16 string (lone surrogates become U+FFFD); free() it.
char* utf8_from_wide(const WCHAR* text);
// UTF-16 text of a UTF-8 string; free() it.
WCHAR* wide_from_utf8(const char* text);
WCHAR* wide_copy(const WCHAR* text);  // NULL stays NULL
WCHAR* cotask_copy(const WCHAR* text);  // what a getter hands the host; the host frees it

/* ---- objects (objects.c) ---- */

typedef enum ObjectKind {
  KIND_ENVIRONMENT,
  KIND_CONTROLLER,
  KIND_WEBVIEW,
  KIND_SETTINGS,
  KIND_RESPONSE,
  KIND_REQUEST,
  KIND_DEFERRAL,
  KIND_NAVIGATION_STARTING_ARGS,
  KIND_NAVIGATION_COMPLETED_ARGS,
  KIND_NEW_WINDOW_REQUESTED_ARGS,
  KIND_WEB_RESOURCE_REQUESTED_ARGS,
  KIND_WEB_MESSAGE_RECEIVED_ARGS,
  KIND_PROCESS_FAILED_ARGS,
  KIND_PERMISSION_REQUESTED_ARGS,
  KIND_DOWNLOAD_STARTING_ARGS,
  KIND_COUNT
} ObjectKind;

typedef struct StandinObject StandinObject;
struct StandinObject {
  void* vtbl;  // first, as in any COM object: the host calls through it
  volatile LONG references;
  long number;
  ObjectKind kind;
  // Lets go of what the object holds when its last reference goes; the memory is freed after.
  void (*destroy)(StandinObject* object);
};

// The name an object's calls are recorded under, and its key in the exit line's "live".
const char* kind_name(ObjectKind kind);
// A zeroed object of `size` bytes with one reference (its creator's) and the next number.
void* object_create(size_t size, ObjectKind kind, void* vtbl, void (*destroy)(StandinObject*));
ULONG object_add_ref(StandinObject* object);
ULONG object_release(StandinObject* object);
// QueryInterface over the IIDs an object answers (IUnknown always); a miss is recorded.
HRESULT object_query(StandinObject* object, REFIID id, void** out, const IID* const* ids,
                     size_t count);
long live_objects(ObjectKind kind);
// Gives every slot of a vtable the host may call but the stand-in does not implement a stub that
// records the call and answers E_NOTIMPL.
void fill_unimplemented_slots(void* vtbl, size_t size);

// The three IUnknown methods of an object type whose vtable is Interface's.
#define STANDIN_UNKNOWN(prefix, Interface, ...)                                              \
  static const IID* const prefix##_ids[] = {__VA_ARGS__};                                    \
  static HRESULT STDMETHODCALLTYPE prefix##_QueryInterface(Interface* self, REFIID id,       \
                                                           void** out) {                     \
    return object_query((StandinObject*)self, id, out, prefix##_ids,                         \
                        sizeof(prefix##_ids) / sizeof(prefix##_ids[0]));                     \
  }                                                                                          \
  static ULONG STDMETHODCALLTYPE prefix##_AddRef(Interface* self) {                          \
    return object_add_ref((StandinObject*)self);                                             \
  }                                                                                          \
  static ULONG STDMETHODCALLTYPE prefix##_Release(Interface* self) {                         \
    return object_release((StandinObject*)self);                                             \
  }

// A call from the host: {"call": "Kind.method", "object": N, ...}; end it with call_end.
void call_begin(Line* line, const StandinObject* object, const char* method);
HRESULT call_end(Line* line, HRESULT result);
HRESULT record_call(const StandinObject* object, const char* method, HRESULT result);
// A call on a closed controller or view: the runtime's "invalid state".
HRESULT record_closed_call(const StandinObject* object, const char* method);
#define STANDIN_INVALID_STATE ((HRESULT)0x8007139F)

/* ---- delivery (delivery.c) ---- */

typedef enum HoldKind {
  HOLD_NONE = -1,
  HOLD_ENVIRONMENT,
  HOLD_CONTROLLER,
  HOLD_SCRIPT,
  HOLD_NAVIGATION,
  HOLD_COUNT
} HoldKind;

// Something to do later on the UI thread: a completion or an event. `run` carries it out and
// frees it; one still queued when the process ends is counted as pending and never freed.
typedef struct Delivery Delivery;
struct Delivery {
  Delivery* next;
  void (*run)(Delivery* delivery);
};

// Makes the calling thread the UI thread and gives it the stand-in's window (once).
bool delivery_start(void);
bool delivery_started(void);
bool on_ui_thread(void);
bool in_handler(void);
// Posts the delivery to the UI thread's queue, or keeps it back while its kind is held.
void deliver_later(Delivery* delivery, HoldKind hold);
long pending_deliveries(void);
bool hold_kind_from_name(const char* name, HoldKind* kind);
void hold(HoldKind kind);
void release_held(HoldKind kind);
// Runs a command line on the UI thread, or at once when there is no UI thread yet.
void command_received(char* line);

// What every call into a host handler goes through: invoke and returned lines around it, the
// handler depth, and the stand-in's own reference for the time of the call.
void invoke_begin(const char* name, long object, long args, HRESULT hresult);
void invoke_end(const char* name, long object, HRESULT returned);
void handler_enter(void);
void handler_leave(void);
// Lets go of the stand-in's last reference to a host object; references left are a leak.
void release_host_handler(IUnknown* handler, const char* name);
void release_host_stream(IStream* stream);

// The one lock for what a command can change from the control thread before there is a UI
// thread (failures, holds, next navigation).
void state_lock(void);
void state_unlock(void);

/* ---- failures and outcomes a test asks for (commands.c) ---- */

typedef enum FailKind { FAIL_ENVIRONMENT, FAIL_CONTROLLER, FAIL_SCRIPT, FAIL_COUNT } FailKind;
typedef enum FailWhen { FAIL_NOT, FAIL_AT_CALL, FAIL_AT_COMPLETION } FailWhen;
// The failure armed for the next call of that kind, disarmed by taking it.
FailWhen take_failure(FailKind kind, HRESULT* result);
void next_navigation_outcome(bool* success, int* status);
void run_command(char* text);

/* ---- the control connection (control.c) ---- */

// Connects to TD_WEBVIEW2_STANDIN_CONTROL, if set, and starts reading commands (once).
void control_connect(void);

/* ---- the objects the host uses ---- */

typedef enum ViewEvent {
  EVENT_NAVIGATION_STARTING,
  EVENT_NAVIGATION_COMPLETED,
  EVENT_NEW_WINDOW_REQUESTED,
  EVENT_WEB_RESOURCE_REQUESTED,
  EVENT_WEB_MESSAGE_RECEIVED,
  EVENT_PROCESS_FAILED,
  EVENT_PERMISSION_REQUESTED,
  EVENT_DOWNLOAD_STARTING,
  EVENT_COUNT
} ViewEvent;

const char* event_name(ViewEvent event);

typedef struct Registration {
  ViewEvent event;
  IUnknown* handler;
  INT64 token;
} Registration;

typedef struct Filter {
  WCHAR* uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
} Filter;

typedef struct WebView WebView;
typedef struct Controller Controller;

struct WebView {
  StandinObject object;
  bool closed;
  StandinObject* settings;  // made on first get_Settings
  WCHAR* source;
  Registration* registrations;
  size_t registration_count;
  size_t registration_capacity;
  INT64 next_token;
  Filter* filters;
  size_t filter_count;
  size_t filter_capacity;
  WebView* older;  // the list of live views, newest first
  Controller* controller;  // not owned: the controller owns its view; NULL once it is gone
};

struct Controller {
  StandinObject object;
  StandinObject* environment;  // owned: a controller keeps its environment alive
  WebView* view;               // owned
  HWND parent;
  bool closed;
  BOOL visible;
  RECT bounds;
  double zoom;
  COREWEBVIEW2_COLOR background;
};

// environment.c
StandinObject* environment_create(void);
extern const WCHAR kBrowserVersion[];

// controller.c
Controller* controller_create(StandinObject* environment, HWND parent);
HWND newest_controller_parent(void);
// The browser process ended: the runtime closes the view's controller by itself, and the focus
// goes back to the parent window as the view's window goes.
void controller_lose_browser(Controller* controller);

// webview.c
WebView* webview_create(void);
// The view's controller was closed (or went): its handlers are let go of, with a leak check.
void webview_close(WebView* view);
WebView* newest_open_view(void);
bool view_has_handler(WebView* view, ViewEvent event);
bool view_filter_matches(WebView* view, const WCHAR* uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
bool view_web_messages_enabled(WebView* view);
void view_set_source(WebView* view, const WCHAR* uri);
// Calls each handler registered for the event, in order of registration.
void view_fire(WebView* view, ViewEvent event, StandinObject* args);

// settings.c
StandinObject* settings_create(void);
bool settings_web_messages_enabled(StandinObject* settings);

// resources.c
StandinObject* response_create(IStream* content, int status, const WCHAR* reason,
                               const WCHAR* headers);
bool is_standin_response(const void* object);
int response_status(StandinObject* response);
long long response_body_bytes(StandinObject* response);
const WCHAR* response_headers(StandinObject* response);
StandinObject* request_create(const WCHAR* uri);
StandinObject* deferral_create(void);

// event_args.c
StandinObject* navigation_starting_args_create(const WCHAR* uri, bool user_initiated, UINT64 id);
bool navigation_starting_cancelled(StandinObject* args);
StandinObject* navigation_completed_args_create(bool success, int status, UINT64 id);
StandinObject* new_window_args_create(const WCHAR* uri);
bool new_window_handled(StandinObject* args);
StandinObject* web_resource_args_create(const WCHAR* uri,
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
StandinObject* web_resource_args_response(StandinObject* args);  // not added to; may be NULL
StandinObject* web_message_args_create(const WCHAR* source, const WCHAR* json);
StandinObject* process_failed_args_create(int kind);
StandinObject* permission_args_create(const WCHAR* uri, int kind);
int permission_state(StandinObject* args);
StandinObject* download_args_create(const WCHAR* uri);
bool download_cancelled(StandinObject* args);
bool download_handled(StandinObject* args);

// page.c: what the page and the browser do on their own, each delivered later.
void start_load(WebView* view, const WCHAR* uri, bool user_initiated);
void queue_web_resource_request(WebView* view, const WCHAR* uri,
                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
void queue_web_message(WebView* view, const WCHAR* source, const WCHAR* json);
void queue_new_window(WebView* view, const WCHAR* uri);
void queue_process_failed(WebView* view, int kind);
void queue_permission(WebView* view, int kind);
void queue_download(WebView* view, const WCHAR* uri);

/* ---- the tiny JSON reader (json_reader.c) ---- */

typedef enum JsonType { JSON_STRING, JSON_NUMBER, JSON_BOOL, JSON_NULL } JsonType;

typedef struct JsonMember {
  char* key;
  JsonType type;
  char* text;  // JSON_STRING: the decoded UTF-8 text
  double number;
  bool boolean;
} JsonMember;

typedef struct JsonObject {
  JsonMember* members;
  size_t count;
} JsonObject;

// Reads one flat object (string, number, true/false/null members); false with *error set
// otherwise.
bool json_read_object(const char* text, JsonObject* object, const char** error);
void json_free_object(JsonObject* object);
const JsonMember* json_member(const JsonObject* object, const char* key);
// The text of a JSON string that is the whole of `text` (surrounding spaces aside); NULL when
// `text` is anything else. free() it.
char* json_read_whole_string(const char* text);
