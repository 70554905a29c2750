// A request the page makes, the response the host answers it with (holding the host's stream),
// and the trivial deferral the event arguments hand out.

#include <stdlib.h>

#include "standin.h"

/* ---- response ---- */

typedef struct Response {
  StandinObject object;
  IStream* content;
  int status;
  WCHAR* reason;
  WCHAR* headers;
} Response;

STANDIN_UNKNOWN(response, ICoreWebView2WebResourceResponse, &IID_ICoreWebView2WebResourceResponse)

static HRESULT STDMETHODCALLTYPE response_get_Content(ICoreWebView2WebResourceResponse* self,
                                                      IStream** content) {
  Response* response = (Response*)self;
  if (!content) return record_call(&response->object, "get_Content", E_POINTER);
  *content = response->content;
  if (response->content) response->content->lpVtbl->AddRef(response->content);
  return record_call(&response->object, "get_Content", S_OK);
}

static HRESULT STDMETHODCALLTYPE response_put_Content(ICoreWebView2WebResourceResponse* self,
                                                      IStream* content) {
  Response* response = (Response*)self;
  if (content) content->lpVtbl->AddRef(content);
  // A stream replaced by the host is the host's to keep or not: no leak check for it.
  if (response->content) response->content->lpVtbl->Release(response->content);
  response->content = content;
  Line line;
  call_begin(&line, &response->object, "put_Content");
  line_bool(&line, "content", content != NULL);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE response_get_StatusCode(ICoreWebView2WebResourceResponse* self,
                                                         int* status) {
  Response* response = (Response*)self;
  if (!status) return record_call(&response->object, "get_StatusCode", E_POINTER);
  *status = response->status;
  Line line;
  call_begin(&line, &response->object, "get_StatusCode");
  line_number(&line, "value", response->status);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE response_put_StatusCode(ICoreWebView2WebResourceResponse* self,
                                                         int status) {
  Response* response = (Response*)self;
  response->status = status;
  Line line;
  call_begin(&line, &response->object, "put_StatusCode");
  line_number(&line, "value", status);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE response_get_ReasonPhrase(ICoreWebView2WebResourceResponse* self,
                                                           LPWSTR* reason) {
  Response* response = (Response*)self;
  if (!reason) return record_call(&response->object, "get_ReasonPhrase", E_POINTER);
  *reason = cotask_copy(response->reason);
  return record_call(&response->object, "get_ReasonPhrase", S_OK);
}

static HRESULT STDMETHODCALLTYPE response_put_ReasonPhrase(ICoreWebView2WebResourceResponse* self,
                                                           LPCWSTR reason) {
  Response* response = (Response*)self;
  Line line;
  call_begin(&line, &response->object, "put_ReasonPhrase");
  line_wide(&line, "value", reason);
  if (!reason) return call_end(&line, E_INVALIDARG);
  WCHAR* copy = wide_copy(reason);
  if (!copy) return call_end(&line, E_OUTOFMEMORY);
  free(response->reason);
  response->reason = copy;
  return call_end(&line, S_OK);
}

static ICoreWebView2WebResourceResponseVtbl g_response_vtbl = {
    .QueryInterface = response_QueryInterface,
    .AddRef = response_AddRef,
    .Release = response_Release,
    .get_Content = response_get_Content,
    .put_Content = response_put_Content,
    .get_StatusCode = response_get_StatusCode,
    .put_StatusCode = response_put_StatusCode,
    .get_ReasonPhrase = response_get_ReasonPhrase,
    .put_ReasonPhrase = response_put_ReasonPhrase,
};

static void destroy_response(StandinObject* object) {
  Response* response = (Response*)object;
  // The stream was made by the host for this response alone: once the response goes, a
  // reference left on it is one the host forgot.
  if (response->content) release_host_stream(response->content);
  free(response->reason);
  free(response->headers);
}

StandinObject* response_create(IStream* content, int status, const WCHAR* reason,
                               const WCHAR* headers) {
  static volatile LONG filled = 0;
  if (!InterlockedExchange(&filled, 1)) {
    fill_unimplemented_slots(&g_response_vtbl, sizeof(g_response_vtbl));
  }
  Response* response =
      object_create(sizeof(Response), KIND_RESPONSE, &g_response_vtbl, destroy_response);
  if (!response) return NULL;
  response->content = content;
  if (content) content->lpVtbl->AddRef(content);
  response->status = status;
  response->reason = wide_copy(reason ? reason : L"");
  response->headers = wide_copy(headers ? headers : L"");
  return &response->object;
}

bool is_standin_response(const void* object) {
  return ((const StandinObject*)object)->vtbl == &g_response_vtbl;
}

int response_status(StandinObject* object) { return ((Response*)object)->status; }

const WCHAR* response_headers(StandinObject* object) { return ((Response*)object)->headers; }

long long response_body_bytes(StandinObject* object) {
  IStream* content = ((Response*)object)->content;
  if (!content) return 0;
  // Measured by seeking, which leaves the stream where the host left it for the page to read.
  LARGE_INTEGER zero = {.QuadPart = 0};
  ULARGE_INTEGER position = {.QuadPart = 0};
  ULARGE_INTEGER end = {.QuadPart = 0};
  if (FAILED(content->lpVtbl->Seek(content, zero, STREAM_SEEK_CUR, &position))) return -1;
  if (FAILED(content->lpVtbl->Seek(content, zero, STREAM_SEEK_END, &end))) return -1;
  LARGE_INTEGER back = {.QuadPart = (LONGLONG)position.QuadPart};
  content->lpVtbl->Seek(content, back, STREAM_SEEK_SET, NULL);
  return (long long)(end.QuadPart - position.QuadPart);
}

/* ---- request ---- */

typedef struct Request {
  StandinObject object;
  WCHAR* uri;
  WCHAR* method;
} Request;

STANDIN_UNKNOWN(request, ICoreWebView2WebResourceRequest, &IID_ICoreWebView2WebResourceRequest)

static HRESULT get_text(StandinObject* object, const char* method, const WCHAR* value,
                        LPWSTR* out) {
  if (!out) return record_call(object, method, E_POINTER);
  *out = cotask_copy(value);
  Line line;
  call_begin(&line, object, method);
  line_wide(&line, "value", value);
  return call_end(&line, S_OK);
}

static HRESULT put_text(StandinObject* object, const char* method, WCHAR** field,
                        const WCHAR* value) {
  Line line;
  call_begin(&line, object, method);
  line_wide(&line, "value", value);
  if (!value) return call_end(&line, E_INVALIDARG);
  WCHAR* copy = wide_copy(value);
  if (!copy) return call_end(&line, E_OUTOFMEMORY);
  free(*field);
  *field = copy;
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE request_get_Uri(ICoreWebView2WebResourceRequest* self,
                                                 LPWSTR* uri) {
  return get_text((StandinObject*)self, "get_Uri", ((Request*)self)->uri, uri);
}

static HRESULT STDMETHODCALLTYPE request_put_Uri(ICoreWebView2WebResourceRequest* self,
                                                 LPCWSTR uri) {
  return put_text((StandinObject*)self, "put_Uri", &((Request*)self)->uri, uri);
}

static HRESULT STDMETHODCALLTYPE request_get_Method(ICoreWebView2WebResourceRequest* self,
                                                    LPWSTR* method) {
  return get_text((StandinObject*)self, "get_Method", ((Request*)self)->method, method);
}

static HRESULT STDMETHODCALLTYPE request_put_Method(ICoreWebView2WebResourceRequest* self,
                                                    LPCWSTR method) {
  return put_text((StandinObject*)self, "put_Method", &((Request*)self)->method, method);
}

static HRESULT STDMETHODCALLTYPE request_get_Content(ICoreWebView2WebResourceRequest* self,
                                                     IStream** content) {
  if (!content) return record_call((StandinObject*)self, "get_Content", E_POINTER);
  *content = NULL;  // a GET carries no body
  return record_call((StandinObject*)self, "get_Content", S_OK);
}

static ICoreWebView2WebResourceRequestVtbl g_request_vtbl = {
    .QueryInterface = request_QueryInterface,
    .AddRef = request_AddRef,
    .Release = request_Release,
    .get_Uri = request_get_Uri,
    .put_Uri = request_put_Uri,
    .get_Method = request_get_Method,
    .put_Method = request_put_Method,
    .get_Content = request_get_Content,
};

static void destroy_request(StandinObject* object) {
  free(((Request*)object)->uri);
  free(((Request*)object)->method);
}

StandinObject* request_create(const WCHAR* uri) {
  static volatile LONG filled = 0;
  if (!InterlockedExchange(&filled, 1)) {
    fill_unimplemented_slots(&g_request_vtbl, sizeof(g_request_vtbl));
  }
  Request* request = object_create(sizeof(Request), KIND_REQUEST, &g_request_vtbl, destroy_request);
  if (!request) return NULL;
  request->uri = wide_copy(uri);
  request->method = wide_copy(L"GET");
  return &request->object;
}

/* ---- deferral ---- */

// The stand-in takes what the host decided when its handler returns; a deferral only records
// that the host asked for one and when it completed it.
STANDIN_UNKNOWN(deferral, ICoreWebView2Deferral, &IID_ICoreWebView2Deferral)

static HRESULT STDMETHODCALLTYPE deferral_Complete(ICoreWebView2Deferral* self) {
  return record_call((StandinObject*)self, "Complete", S_OK);
}

static ICoreWebView2DeferralVtbl g_deferral_vtbl = {
    .QueryInterface = deferral_QueryInterface,
    .AddRef = deferral_AddRef,
    .Release = deferral_Release,
    .Complete = deferral_Complete,
};

StandinObject* deferral_create(void) {
  return object_create(sizeof(StandinObject), KIND_DEFERRAL, &g_deferral_vtbl, NULL);
}
