// The environment: makes controllers (completed later, on the UI thread) and the responses the
// host answers requests with.

#include <stdlib.h>

#include "standin.h"

const WCHAR kBrowserVersion[] = L"130.0.0.0 stand-in";

STANDIN_UNKNOWN(environment, ICoreWebView2Environment, &IID_ICoreWebView2Environment)

typedef struct ControllerCompletion {
  Delivery delivery;
  StandinObject* environment;
  HWND parent;
  HRESULT result;  // a failure the test asked the completion to carry
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler;
} ControllerCompletion;

static void complete_controller(Delivery* delivery) {
  ControllerCompletion* completion = (ControllerCompletion*)delivery;
  Controller* controller = NULL;
  if (SUCCEEDED(completion->result)) {
    controller = controller_create(completion->environment, completion->parent);
    if (!controller) completion->result = E_OUTOFMEMORY;
  }
  const long number = controller ? controller->object.number : 0;
  invoke_begin("ControllerCompleted", number, 0, completion->result);
  handler_enter();
  const HRESULT returned = completion->handler->lpVtbl->Invoke(
      completion->handler, completion->result, (ICoreWebView2Controller*)controller);
  handler_leave();
  invoke_end("ControllerCompleted", number, returned);
  // The host keeps the controller by taking a reference of its own inside the handler.
  if (controller) object_release(&controller->object);
  release_host_handler((IUnknown*)completion->handler, "ControllerCompleted");
  object_release(completion->environment);
  free(completion);
}

static HRESULT STDMETHODCALLTYPE environment_CreateCoreWebView2Controller(
    ICoreWebView2Environment* self, HWND parent,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  StandinObject* environment = (StandinObject*)self;
  Line line;
  call_begin(&line, environment, "CreateCoreWebView2Controller");
  line_number(&line, "parent", (long long)(INT_PTR)parent);
  HRESULT failure = S_OK;
  const FailWhen when = take_failure(FAIL_CONTROLLER, &failure);
  if (when == FAIL_AT_CALL) return call_end(&line, failure);
  if (!handler) return call_end(&line, E_POINTER);
  ControllerCompletion* completion = calloc(1, sizeof(*completion));
  if (!completion) return call_end(&line, E_OUTOFMEMORY);
  completion->delivery.run = complete_controller;
  completion->environment = environment;
  object_add_ref(environment);
  completion->parent = parent;
  completion->result = when == FAIL_AT_COMPLETION ? failure : S_OK;
  completion->handler = handler;
  handler->lpVtbl->AddRef(handler);
  const HRESULT result = call_end(&line, S_OK);
  deliver_later(&completion->delivery, HOLD_CONTROLLER);
  return result;
}

static HRESULT STDMETHODCALLTYPE environment_CreateWebResourceResponse(
    ICoreWebView2Environment* self, IStream* content, int status, LPCWSTR reason,
    LPCWSTR headers, ICoreWebView2WebResourceResponse** response) {
  Line line;
  call_begin(&line, (StandinObject*)self, "CreateWebResourceResponse");
  line_number(&line, "status", status);
  line_wide(&line, "reason", reason);
  line_wide(&line, "headers", headers);
  line_bool(&line, "content", content != NULL);
  if (!response) return call_end(&line, E_POINTER);
  StandinObject* made = response_create(content, status, reason, headers);
  *response = (ICoreWebView2WebResourceResponse*)made;
  if (!made) return call_end(&line, E_OUTOFMEMORY);
  line_number(&line, "response", made->number);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE environment_get_BrowserVersionString(
    ICoreWebView2Environment* self, LPWSTR* version) {
  if (!version) return record_call((StandinObject*)self, "get_BrowserVersionString", E_POINTER);
  *version = cotask_copy(kBrowserVersion);
  return record_call((StandinObject*)self, "get_BrowserVersionString", S_OK);
}

static ICoreWebView2EnvironmentVtbl g_environment_vtbl = {
    .QueryInterface = environment_QueryInterface,
    .AddRef = environment_AddRef,
    .Release = environment_Release,
    .CreateCoreWebView2Controller = environment_CreateCoreWebView2Controller,
    .CreateWebResourceResponse = environment_CreateWebResourceResponse,
    .get_BrowserVersionString = environment_get_BrowserVersionString,
};

StandinObject* environment_create(void) {
  static volatile LONG filled = 0;
  if (!InterlockedExchange(&filled, 1)) {
    fill_unimplemented_slots(&g_environment_vtbl, sizeof(g_environment_vtbl));
  }
  return object_create(sizeof(StandinObject), KIND_ENVIRONMENT, &g_environment_vtbl, NULL);
}
