// The arguments of the events the host handles, with the getters and setters a host uses. One
// structure serves every kind; each kind has its own vtable over it.

#include <stdlib.h>

#include "standin.h"

typedef struct EventArgs {
  StandinObject object;
  WCHAR* uri;
  WCHAR* source;  // a web message's sender
  WCHAR* json;    // a web message
  WCHAR* result_file_path;
  bool user_initiated;
  BOOL cancel;
  BOOL handled;
  BOOL success;
  int web_error_status;
  int process_failed_kind;
  int permission_kind;
  int permission_state;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  UINT64 navigation_id;
  StandinObject* request;
  StandinObject* response;
  IUnknown* new_window;
} EventArgs;

#define ARGS(self) ((EventArgs*)(self))

static void destroy_args(StandinObject* object) {
  EventArgs* args = (EventArgs*)object;
  free(args->uri);
  free(args->source);
  free(args->json);
  free(args->result_file_path);
  if (args->request) object_release(args->request);
  if (args->response) object_release(args->response);
  if (args->new_window) args->new_window->lpVtbl->Release(args->new_window);
}

static EventArgs* args_create(ObjectKind kind, void* vtbl, size_t vtbl_size) {
  // Each kind's vtable is completed once, the first time such arguments are made.
  static volatile LONG filled[KIND_COUNT];
  if (!InterlockedExchange(&filled[kind], 1)) fill_unimplemented_slots(vtbl, vtbl_size);
  return object_create(sizeof(EventArgs), kind, vtbl, destroy_args);
}

static HRESULT get_text(void* self, const char* method, const WCHAR* value, LPWSTR* out) {
  if (!out) return record_call((StandinObject*)self, method, E_POINTER);
  *out = cotask_copy(value);
  Line line;
  call_begin(&line, (StandinObject*)self, method);
  line_wide(&line, "value", value);
  return call_end(&line, S_OK);
}

static HRESULT get_bool(void* self, const char* method, BOOL value, BOOL* out) {
  if (!out) return record_call((StandinObject*)self, method, E_POINTER);
  *out = value;
  Line line;
  call_begin(&line, (StandinObject*)self, method);
  line_bool(&line, "value", value != FALSE);
  return call_end(&line, S_OK);
}

static HRESULT put_bool(void* self, const char* method, BOOL* field, BOOL value) {
  *field = value;
  Line line;
  call_begin(&line, (StandinObject*)self, method);
  line_bool(&line, "value", value != FALSE);
  return call_end(&line, S_OK);
}

static HRESULT get_number(void* self, const char* method, long long value, void (*store)(void*, long long),
                          void* out) {
  if (!out) return record_call((StandinObject*)self, method, E_POINTER);
  store(out, value);
  Line line;
  call_begin(&line, (StandinObject*)self, method);
  line_number(&line, "value", value);
  return call_end(&line, S_OK);
}

static void store_int(void* out, long long value) { *(int*)out = (int)value; }
static void store_uint64(void* out, long long value) { *(UINT64*)out = (UINT64)value; }

static HRESULT get_deferral(void* self, ICoreWebView2Deferral** deferral) {
  if (!deferral) return record_call((StandinObject*)self, "GetDeferral", E_POINTER);
  StandinObject* made = deferral_create();
  *deferral = (ICoreWebView2Deferral*)made;
  if (!made) return record_call((StandinObject*)self, "GetDeferral", E_OUTOFMEMORY);
  Line line;
  call_begin(&line, (StandinObject*)self, "GetDeferral");
  line_number(&line, "deferral", made->number);
  return call_end(&line, S_OK);
}

/* ---- NavigationStarting ---- */

STANDIN_UNKNOWN(navigation_starting, ICoreWebView2NavigationStartingEventArgs,
                &IID_ICoreWebView2NavigationStartingEventArgs)

static HRESULT STDMETHODCALLTYPE navigation_starting_get_Uri(
    ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri) {
  return get_text(self, "get_Uri", ARGS(self)->uri, uri);
}
static HRESULT STDMETHODCALLTYPE navigation_starting_get_IsUserInitiated(
    ICoreWebView2NavigationStartingEventArgs* self, BOOL* value) {
  return get_bool(self, "get_IsUserInitiated", ARGS(self)->user_initiated, value);
}
static HRESULT STDMETHODCALLTYPE navigation_starting_get_IsRedirected(
    ICoreWebView2NavigationStartingEventArgs* self, BOOL* value) {
  return get_bool(self, "get_IsRedirected", FALSE, value);
}
static HRESULT STDMETHODCALLTYPE navigation_starting_get_Cancel(
    ICoreWebView2NavigationStartingEventArgs* self, BOOL* value) {
  return get_bool(self, "get_Cancel", ARGS(self)->cancel, value);
}
static HRESULT STDMETHODCALLTYPE navigation_starting_put_Cancel(
    ICoreWebView2NavigationStartingEventArgs* self, BOOL value) {
  return put_bool(self, "put_Cancel", &ARGS(self)->cancel, value);
}
static HRESULT STDMETHODCALLTYPE navigation_starting_get_NavigationId(
    ICoreWebView2NavigationStartingEventArgs* self, UINT64* value) {
  return get_number(self, "get_NavigationId", (long long)ARGS(self)->navigation_id, store_uint64,
                    value);
}

static ICoreWebView2NavigationStartingEventArgsVtbl g_navigation_starting_vtbl = {
    .QueryInterface = navigation_starting_QueryInterface,
    .AddRef = navigation_starting_AddRef,
    .Release = navigation_starting_Release,
    .get_Uri = navigation_starting_get_Uri,
    .get_IsUserInitiated = navigation_starting_get_IsUserInitiated,
    .get_IsRedirected = navigation_starting_get_IsRedirected,
    .get_Cancel = navigation_starting_get_Cancel,
    .put_Cancel = navigation_starting_put_Cancel,
    .get_NavigationId = navigation_starting_get_NavigationId,
};

StandinObject* navigation_starting_args_create(const WCHAR* uri, bool user_initiated, UINT64 id) {
  EventArgs* args = args_create(KIND_NAVIGATION_STARTING_ARGS, &g_navigation_starting_vtbl,
                                sizeof(g_navigation_starting_vtbl));
  if (!args) return NULL;
  args->uri = wide_copy(uri);
  args->user_initiated = user_initiated;
  args->navigation_id = id;
  return &args->object;
}

bool navigation_starting_cancelled(StandinObject* args) { return ARGS(args)->cancel != FALSE; }

/* ---- NavigationCompleted ---- */

STANDIN_UNKNOWN(navigation_completed, ICoreWebView2NavigationCompletedEventArgs,
                &IID_ICoreWebView2NavigationCompletedEventArgs)

static HRESULT STDMETHODCALLTYPE navigation_completed_get_IsSuccess(
    ICoreWebView2NavigationCompletedEventArgs* self, BOOL* value) {
  return get_bool(self, "get_IsSuccess", ARGS(self)->success, value);
}
static HRESULT STDMETHODCALLTYPE navigation_completed_get_WebErrorStatus(
    ICoreWebView2NavigationCompletedEventArgs* self, COREWEBVIEW2_WEB_ERROR_STATUS* value) {
  return get_number(self, "get_WebErrorStatus", ARGS(self)->web_error_status, store_int, value);
}
static HRESULT STDMETHODCALLTYPE navigation_completed_get_NavigationId(
    ICoreWebView2NavigationCompletedEventArgs* self, UINT64* value) {
  return get_number(self, "get_NavigationId", (long long)ARGS(self)->navigation_id, store_uint64,
                    value);
}

static ICoreWebView2NavigationCompletedEventArgsVtbl g_navigation_completed_vtbl = {
    .QueryInterface = navigation_completed_QueryInterface,
    .AddRef = navigation_completed_AddRef,
    .Release = navigation_completed_Release,
    .get_IsSuccess = navigation_completed_get_IsSuccess,
    .get_WebErrorStatus = navigation_completed_get_WebErrorStatus,
    .get_NavigationId = navigation_completed_get_NavigationId,
};

StandinObject* navigation_completed_args_create(bool success, int status, UINT64 id) {
  EventArgs* args = args_create(KIND_NAVIGATION_COMPLETED_ARGS, &g_navigation_completed_vtbl,
                                sizeof(g_navigation_completed_vtbl));
  if (!args) return NULL;
  args->success = success;
  args->web_error_status = status;
  args->navigation_id = id;
  return &args->object;
}

/* ---- NewWindowRequested ---- */

STANDIN_UNKNOWN(new_window, ICoreWebView2NewWindowRequestedEventArgs,
                &IID_ICoreWebView2NewWindowRequestedEventArgs)

static HRESULT STDMETHODCALLTYPE new_window_get_Uri(ICoreWebView2NewWindowRequestedEventArgs* self,
                                                    LPWSTR* uri) {
  return get_text(self, "get_Uri", ARGS(self)->uri, uri);
}
static HRESULT STDMETHODCALLTYPE new_window_put_NewWindow(
    ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2* window) {
  if (window) window->lpVtbl->AddRef(window);
  if (ARGS(self)->new_window) ARGS(self)->new_window->lpVtbl->Release(ARGS(self)->new_window);
  ARGS(self)->new_window = (IUnknown*)window;
  Line line;
  call_begin(&line, (StandinObject*)self, "put_NewWindow");
  line_bool(&line, "window", window != NULL);
  return call_end(&line, S_OK);
}
static HRESULT STDMETHODCALLTYPE new_window_get_NewWindow(
    ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2** window) {
  if (!window) return record_call((StandinObject*)self, "get_NewWindow", E_POINTER);
  *window = (ICoreWebView2*)ARGS(self)->new_window;
  if (*window) (*window)->lpVtbl->AddRef(*window);
  return record_call((StandinObject*)self, "get_NewWindow", S_OK);
}
static HRESULT STDMETHODCALLTYPE new_window_put_Handled(
    ICoreWebView2NewWindowRequestedEventArgs* self, BOOL value) {
  return put_bool(self, "put_Handled", &ARGS(self)->handled, value);
}
static HRESULT STDMETHODCALLTYPE new_window_get_Handled(
    ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* value) {
  return get_bool(self, "get_Handled", ARGS(self)->handled, value);
}
static HRESULT STDMETHODCALLTYPE new_window_get_IsUserInitiated(
    ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* value) {
  return get_bool(self, "get_IsUserInitiated", ARGS(self)->user_initiated, value);
}
static HRESULT STDMETHODCALLTYPE new_window_GetDeferral(
    ICoreWebView2NewWindowRequestedEventArgs* self, ICoreWebView2Deferral** deferral) {
  return get_deferral(self, deferral);
}

static ICoreWebView2NewWindowRequestedEventArgsVtbl g_new_window_vtbl = {
    .QueryInterface = new_window_QueryInterface,
    .AddRef = new_window_AddRef,
    .Release = new_window_Release,
    .get_Uri = new_window_get_Uri,
    .put_NewWindow = new_window_put_NewWindow,
    .get_NewWindow = new_window_get_NewWindow,
    .put_Handled = new_window_put_Handled,
    .get_Handled = new_window_get_Handled,
    .get_IsUserInitiated = new_window_get_IsUserInitiated,
    .GetDeferral = new_window_GetDeferral,
};

StandinObject* new_window_args_create(const WCHAR* uri) {
  EventArgs* args =
      args_create(KIND_NEW_WINDOW_REQUESTED_ARGS, &g_new_window_vtbl, sizeof(g_new_window_vtbl));
  if (!args) return NULL;
  args->uri = wide_copy(uri);
  args->user_initiated = true;  // a page opens windows on a click
  return &args->object;
}

bool new_window_handled(StandinObject* args) { return ARGS(args)->handled != FALSE; }

/* ---- WebResourceRequested ---- */

STANDIN_UNKNOWN(web_resource, ICoreWebView2WebResourceRequestedEventArgs,
                &IID_ICoreWebView2WebResourceRequestedEventArgs)

static HRESULT STDMETHODCALLTYPE web_resource_get_Request(
    ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceRequest** request) {
  if (!request) return record_call((StandinObject*)self, "get_Request", E_POINTER);
  object_add_ref(ARGS(self)->request);
  *request = (ICoreWebView2WebResourceRequest*)ARGS(self)->request;
  Line line;
  call_begin(&line, (StandinObject*)self, "get_Request");
  line_number(&line, "request", ARGS(self)->request->number);
  return call_end(&line, S_OK);
}
static HRESULT STDMETHODCALLTYPE web_resource_get_Response(
    ICoreWebView2WebResourceRequestedEventArgs* self,
    ICoreWebView2WebResourceResponse** response) {
  if (!response) return record_call((StandinObject*)self, "get_Response", E_POINTER);
  *response = (ICoreWebView2WebResourceResponse*)ARGS(self)->response;
  if (ARGS(self)->response) object_add_ref(ARGS(self)->response);
  return record_call((StandinObject*)self, "get_Response", S_OK);
}
static HRESULT STDMETHODCALLTYPE web_resource_put_Response(
    ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2WebResourceResponse* response) {
  Line line;
  call_begin(&line, (StandinObject*)self, "put_Response");
  // Only the stand-in's own responses can be read back: anything else is refused as the runtime
  // refuses a response it did not make.
  if (response && !is_standin_response(response)) {
    return call_end(&line, E_INVALIDARG);
  }
  if (response) {
    object_add_ref((StandinObject*)response);
    line_number(&line, "response", ((StandinObject*)response)->number);
  } else {
    line_null(&line, "response");
  }
  if (ARGS(self)->response) object_release(ARGS(self)->response);
  ARGS(self)->response = (StandinObject*)response;
  return call_end(&line, S_OK);
}
static HRESULT STDMETHODCALLTYPE web_resource_GetDeferral(
    ICoreWebView2WebResourceRequestedEventArgs* self, ICoreWebView2Deferral** deferral) {
  return get_deferral(self, deferral);
}
static HRESULT STDMETHODCALLTYPE web_resource_get_ResourceContext(
    ICoreWebView2WebResourceRequestedEventArgs* self, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* value) {
  return get_number(self, "get_ResourceContext", ARGS(self)->context, store_int, value);
}

static ICoreWebView2WebResourceRequestedEventArgsVtbl g_web_resource_vtbl = {
    .QueryInterface = web_resource_QueryInterface,
    .AddRef = web_resource_AddRef,
    .Release = web_resource_Release,
    .get_Request = web_resource_get_Request,
    .get_Response = web_resource_get_Response,
    .put_Response = web_resource_put_Response,
    .GetDeferral = web_resource_GetDeferral,
    .get_ResourceContext = web_resource_get_ResourceContext,
};

StandinObject* web_resource_args_create(const WCHAR* uri,
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  EventArgs* args = args_create(KIND_WEB_RESOURCE_REQUESTED_ARGS, &g_web_resource_vtbl,
                                sizeof(g_web_resource_vtbl));
  if (!args) return NULL;
  args->context = context;
  args->request = request_create(uri);
  if (!args->request) {
    object_release(&args->object);
    return NULL;
  }
  return &args->object;
}

StandinObject* web_resource_args_response(StandinObject* args) { return ARGS(args)->response; }

/* ---- WebMessageReceived ---- */

STANDIN_UNKNOWN(web_message, ICoreWebView2WebMessageReceivedEventArgs,
                &IID_ICoreWebView2WebMessageReceivedEventArgs)

static HRESULT STDMETHODCALLTYPE web_message_get_Source(
    ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* value) {
  return get_text(self, "get_Source", ARGS(self)->source, value);
}
static HRESULT STDMETHODCALLTYPE web_message_get_WebMessageAsJson(
    ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* value) {
  return get_text(self, "get_WebMessageAsJson", ARGS(self)->json, value);
}
static HRESULT STDMETHODCALLTYPE web_message_TryGetWebMessageAsString(
    ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* value) {
  if (!value) return record_call((StandinObject*)self, "TryGetWebMessageAsString", E_POINTER);
  // The runtime answers only for a message the page posted as a string.
  char* json = utf8_from_wide(ARGS(self)->json);
  char* text = json ? json_read_whole_string(json) : NULL;
  free(json);
  WCHAR* wide = wide_from_utf8(text);
  free(text);
  *value = NULL;
  Line line;
  call_begin(&line, (StandinObject*)self, "TryGetWebMessageAsString");
  if (!wide) return call_end(&line, E_INVALIDARG);
  *value = cotask_copy(wide);
  line_wide(&line, "value", wide);
  free(wide);
  return call_end(&line, S_OK);
}

static ICoreWebView2WebMessageReceivedEventArgsVtbl g_web_message_vtbl = {
    .QueryInterface = web_message_QueryInterface,
    .AddRef = web_message_AddRef,
    .Release = web_message_Release,
    .get_Source = web_message_get_Source,
    .get_WebMessageAsJson = web_message_get_WebMessageAsJson,
    .TryGetWebMessageAsString = web_message_TryGetWebMessageAsString,
};

StandinObject* web_message_args_create(const WCHAR* source, const WCHAR* json) {
  EventArgs* args = args_create(KIND_WEB_MESSAGE_RECEIVED_ARGS, &g_web_message_vtbl,
                                sizeof(g_web_message_vtbl));
  if (!args) return NULL;
  args->source = wide_copy(source);
  args->json = wide_copy(json);
  return &args->object;
}

/* ---- ProcessFailed ---- */

STANDIN_UNKNOWN(process_failed, ICoreWebView2ProcessFailedEventArgs,
                &IID_ICoreWebView2ProcessFailedEventArgs)

static HRESULT STDMETHODCALLTYPE process_failed_get_ProcessFailedKind(
    ICoreWebView2ProcessFailedEventArgs* self, COREWEBVIEW2_PROCESS_FAILED_KIND* value) {
  return get_number(self, "get_ProcessFailedKind", ARGS(self)->process_failed_kind, store_int,
                    value);
}

static ICoreWebView2ProcessFailedEventArgsVtbl g_process_failed_vtbl = {
    .QueryInterface = process_failed_QueryInterface,
    .AddRef = process_failed_AddRef,
    .Release = process_failed_Release,
    .get_ProcessFailedKind = process_failed_get_ProcessFailedKind,
};

StandinObject* process_failed_args_create(int kind) {
  EventArgs* args = args_create(KIND_PROCESS_FAILED_ARGS, &g_process_failed_vtbl,
                                sizeof(g_process_failed_vtbl));
  if (!args) return NULL;
  args->process_failed_kind = kind;
  return &args->object;
}

/* ---- PermissionRequested ---- */

STANDIN_UNKNOWN(permission, ICoreWebView2PermissionRequestedEventArgs,
                &IID_ICoreWebView2PermissionRequestedEventArgs)

static HRESULT STDMETHODCALLTYPE permission_get_Uri(
    ICoreWebView2PermissionRequestedEventArgs* self, LPWSTR* uri) {
  return get_text(self, "get_Uri", ARGS(self)->uri, uri);
}
static HRESULT STDMETHODCALLTYPE permission_get_PermissionKind(
    ICoreWebView2PermissionRequestedEventArgs* self, COREWEBVIEW2_PERMISSION_KIND* value) {
  return get_number(self, "get_PermissionKind", ARGS(self)->permission_kind, store_int, value);
}
static HRESULT STDMETHODCALLTYPE permission_get_IsUserInitiated(
    ICoreWebView2PermissionRequestedEventArgs* self, BOOL* value) {
  return get_bool(self, "get_IsUserInitiated", ARGS(self)->user_initiated, value);
}
static HRESULT STDMETHODCALLTYPE permission_get_State(
    ICoreWebView2PermissionRequestedEventArgs* self, COREWEBVIEW2_PERMISSION_STATE* value) {
  return get_number(self, "get_State", ARGS(self)->permission_state, store_int, value);
}
static HRESULT STDMETHODCALLTYPE permission_put_State(
    ICoreWebView2PermissionRequestedEventArgs* self, COREWEBVIEW2_PERMISSION_STATE value) {
  ARGS(self)->permission_state = value;
  Line line;
  call_begin(&line, (StandinObject*)self, "put_State");
  line_number(&line, "value", value);
  return call_end(&line, S_OK);
}
static HRESULT STDMETHODCALLTYPE permission_GetDeferral(
    ICoreWebView2PermissionRequestedEventArgs* self, ICoreWebView2Deferral** deferral) {
  return get_deferral(self, deferral);
}

static ICoreWebView2PermissionRequestedEventArgsVtbl g_permission_vtbl = {
    .QueryInterface = permission_QueryInterface,
    .AddRef = permission_AddRef,
    .Release = permission_Release,
    .get_Uri = permission_get_Uri,
    .get_PermissionKind = permission_get_PermissionKind,
    .get_IsUserInitiated = permission_get_IsUserInitiated,
    .get_State = permission_get_State,
    .put_State = permission_put_State,
    .GetDeferral = permission_GetDeferral,
};

StandinObject* permission_args_create(const WCHAR* uri, int kind) {
  EventArgs* args =
      args_create(KIND_PERMISSION_REQUESTED_ARGS, &g_permission_vtbl, sizeof(g_permission_vtbl));
  if (!args) return NULL;
  args->uri = wide_copy(uri);
  args->permission_kind = kind;
  args->permission_state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  args->user_initiated = true;
  return &args->object;
}

int permission_state(StandinObject* args) { return ARGS(args)->permission_state; }

/* ---- DownloadStarting ---- */

STANDIN_UNKNOWN(download, ICoreWebView2DownloadStartingEventArgs,
                &IID_ICoreWebView2DownloadStartingEventArgs)

static HRESULT STDMETHODCALLTYPE download_get_Cancel(ICoreWebView2DownloadStartingEventArgs* self,
                                                     BOOL* value) {
  return get_bool(self, "get_Cancel", ARGS(self)->cancel, value);
}
static HRESULT STDMETHODCALLTYPE download_put_Cancel(ICoreWebView2DownloadStartingEventArgs* self,
                                                     BOOL value) {
  return put_bool(self, "put_Cancel", &ARGS(self)->cancel, value);
}
static HRESULT STDMETHODCALLTYPE download_get_ResultFilePath(
    ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* value) {
  return get_text(self, "get_ResultFilePath", ARGS(self)->result_file_path, value);
}
static HRESULT STDMETHODCALLTYPE download_put_ResultFilePath(
    ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR value) {
  Line line;
  call_begin(&line, (StandinObject*)self, "put_ResultFilePath");
  line_wide(&line, "value", value);
  if (!value) return call_end(&line, E_INVALIDARG);
  WCHAR* copy = wide_copy(value);
  if (!copy) return call_end(&line, E_OUTOFMEMORY);
  free(ARGS(self)->result_file_path);
  ARGS(self)->result_file_path = copy;
  return call_end(&line, S_OK);
}
static HRESULT STDMETHODCALLTYPE download_get_Handled(
    ICoreWebView2DownloadStartingEventArgs* self, BOOL* value) {
  return get_bool(self, "get_Handled", ARGS(self)->handled, value);
}
static HRESULT STDMETHODCALLTYPE download_put_Handled(
    ICoreWebView2DownloadStartingEventArgs* self, BOOL value) {
  return put_bool(self, "put_Handled", &ARGS(self)->handled, value);
}
static HRESULT STDMETHODCALLTYPE download_GetDeferral(ICoreWebView2DownloadStartingEventArgs* self,
                                                      ICoreWebView2Deferral** deferral) {
  return get_deferral(self, deferral);
}

static ICoreWebView2DownloadStartingEventArgsVtbl g_download_vtbl = {
    .QueryInterface = download_QueryInterface,
    .AddRef = download_AddRef,
    .Release = download_Release,
    .get_Cancel = download_get_Cancel,
    .put_Cancel = download_put_Cancel,
    .get_ResultFilePath = download_get_ResultFilePath,
    .put_ResultFilePath = download_put_ResultFilePath,
    .get_Handled = download_get_Handled,
    .put_Handled = download_put_Handled,
    .GetDeferral = download_GetDeferral,
};

StandinObject* download_args_create(const WCHAR* uri) {
  EventArgs* args =
      args_create(KIND_DOWNLOAD_STARTING_ARGS, &g_download_vtbl, sizeof(g_download_vtbl));
  if (!args) return NULL;
  args->uri = wide_copy(uri);
  // Where the runtime would save it: the file name of the address in the downloads folder.
  const WCHAR* slash = wcsrchr(uri, L'/');
  const WCHAR* name = slash && slash[1] ? slash + 1 : L"download";
  const size_t length = wcslen(L"C:\\users\\Public\\Downloads\\") + wcslen(name) + 1;
  args->result_file_path = malloc(length * sizeof(WCHAR));
  if (args->result_file_path) {
    wcscpy(args->result_file_path, L"C:\\users\\Public\\Downloads\\");
    wcscat(args->result_file_path, name);
  }
  return &args->object;
}

bool download_cancelled(StandinObject* args) { return ARGS(args)->cancel != FALSE; }
bool download_handled(StandinObject* args) { return ARGS(args)->handled != FALSE; }
