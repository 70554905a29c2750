// The controller: one vtable of ICoreWebView2Controller2 (so QueryInterface for either interface
// gives the same object). It owns its view; closing it closes the view and lets go of the view's
// event handlers, as the runtime does.

#include <stdlib.h>

#include "standin.h"

static HWND g_newest_parent = NULL;

HWND newest_controller_parent(void) { return g_newest_parent; }

STANDIN_UNKNOWN(controller, ICoreWebView2Controller2, &IID_ICoreWebView2Controller,
                &IID_ICoreWebView2Controller2)

#define CONTROLLER(self) ((Controller*)(self))
// Every method of a closed controller answers "invalid state", as the runtime's does.
#define REFUSE_IF_CLOSED(self, method) \
  if (CONTROLLER(self)->closed) return record_closed_call((StandinObject*)(self), method)

static HRESULT STDMETHODCALLTYPE controller_get_IsVisible(ICoreWebView2Controller2* self,
                                                          BOOL* visible) {
  REFUSE_IF_CLOSED(self, "get_IsVisible");
  if (!visible) return record_call((StandinObject*)self, "get_IsVisible", E_POINTER);
  *visible = CONTROLLER(self)->visible;
  Line line;
  call_begin(&line, (StandinObject*)self, "get_IsVisible");
  line_bool(&line, "value", *visible != FALSE);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_put_IsVisible(ICoreWebView2Controller2* self,
                                                          BOOL visible) {
  REFUSE_IF_CLOSED(self, "put_IsVisible");
  CONTROLLER(self)->visible = visible;
  Line line;
  call_begin(&line, (StandinObject*)self, "put_IsVisible");
  line_bool(&line, "value", visible != FALSE);
  return call_end(&line, S_OK);
}

static void line_bounds(Line* line, RECT bounds) {
  line_number(line, "left", bounds.left);
  line_number(line, "top", bounds.top);
  line_number(line, "right", bounds.right);
  line_number(line, "bottom", bounds.bottom);
}

static HRESULT STDMETHODCALLTYPE controller_get_Bounds(ICoreWebView2Controller2* self,
                                                       RECT* bounds) {
  REFUSE_IF_CLOSED(self, "get_Bounds");
  if (!bounds) return record_call((StandinObject*)self, "get_Bounds", E_POINTER);
  *bounds = CONTROLLER(self)->bounds;
  Line line;
  call_begin(&line, (StandinObject*)self, "get_Bounds");
  line_bounds(&line, *bounds);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_put_Bounds(ICoreWebView2Controller2* self,
                                                       RECT bounds) {
  REFUSE_IF_CLOSED(self, "put_Bounds");
  CONTROLLER(self)->bounds = bounds;
  Line line;
  call_begin(&line, (StandinObject*)self, "put_Bounds");
  line_bounds(&line, bounds);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_get_ZoomFactor(ICoreWebView2Controller2* self,
                                                           double* zoom) {
  REFUSE_IF_CLOSED(self, "get_ZoomFactor");
  if (!zoom) return record_call((StandinObject*)self, "get_ZoomFactor", E_POINTER);
  *zoom = CONTROLLER(self)->zoom;
  return record_call((StandinObject*)self, "get_ZoomFactor", S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_put_ZoomFactor(ICoreWebView2Controller2* self,
                                                           double zoom) {
  REFUSE_IF_CLOSED(self, "put_ZoomFactor");
  CONTROLLER(self)->zoom = zoom;
  Line line;
  call_begin(&line, (StandinObject*)self, "put_ZoomFactor");
  // Hundredths: the record holds whole numbers only.
  line_number(&line, "percent", (long long)(zoom * 100.0 + 0.5));
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_SetBoundsAndZoomFactor(ICoreWebView2Controller2* self,
                                                                   RECT bounds, double zoom) {
  REFUSE_IF_CLOSED(self, "SetBoundsAndZoomFactor");
  CONTROLLER(self)->bounds = bounds;
  CONTROLLER(self)->zoom = zoom;
  Line line;
  call_begin(&line, (StandinObject*)self, "SetBoundsAndZoomFactor");
  line_bounds(&line, bounds);
  line_number(&line, "percent", (long long)(zoom * 100.0 + 0.5));
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_MoveFocus(ICoreWebView2Controller2* self,
                                                      COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  REFUSE_IF_CLOSED(self, "MoveFocus");
  Line line;
  call_begin(&line, (StandinObject*)self, "MoveFocus");
  line_number(&line, "reason", reason);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_get_ParentWindow(ICoreWebView2Controller2* self,
                                                             HWND* parent) {
  REFUSE_IF_CLOSED(self, "get_ParentWindow");
  if (!parent) return record_call((StandinObject*)self, "get_ParentWindow", E_POINTER);
  *parent = CONTROLLER(self)->parent;
  return record_call((StandinObject*)self, "get_ParentWindow", S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_put_ParentWindow(ICoreWebView2Controller2* self,
                                                             HWND parent) {
  REFUSE_IF_CLOSED(self, "put_ParentWindow");
  CONTROLLER(self)->parent = parent;
  Line line;
  call_begin(&line, (StandinObject*)self, "put_ParentWindow");
  line_number(&line, "parent", (long long)(INT_PTR)parent);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_NotifyParentWindowPositionChanged(
    ICoreWebView2Controller2* self) {
  REFUSE_IF_CLOSED(self, "NotifyParentWindowPositionChanged");
  return record_call((StandinObject*)self, "NotifyParentWindowPositionChanged", S_OK);
}

static void close_controller(Controller* controller) {
  controller->closed = true;
  if (controller->view) webview_close(controller->view);
}

void controller_lose_browser(Controller* controller) {
  if (controller->closed) return;
  Line line;
  line_begin(&line);
  line_text(&line, "runtime_closed", kind_name(controller->object.kind));
  line_number(&line, "object", controller->object.number);
  line_text(&line, "why", "the browser process ended");
  line_write(&line);
  close_controller(controller);
  if (controller->parent && IsWindowVisible(controller->parent)) {
    SendMessageW(controller->parent, WM_SETFOCUS, 0, 0);
  }
}

static HRESULT STDMETHODCALLTYPE controller_Close(ICoreWebView2Controller2* self) {
  REFUSE_IF_CLOSED(self, "Close");
  // Recorded first: the leak lines of the handlers it lets go of follow their cause.
  const HRESULT result = record_call((StandinObject*)self, "Close", S_OK);
  close_controller(CONTROLLER(self));
  return result;
}

static HRESULT STDMETHODCALLTYPE controller_get_CoreWebView2(ICoreWebView2Controller2* self,
                                                             ICoreWebView2** view) {
  REFUSE_IF_CLOSED(self, "get_CoreWebView2");
  if (!view) return record_call((StandinObject*)self, "get_CoreWebView2", E_POINTER);
  WebView* own = CONTROLLER(self)->view;
  object_add_ref(&own->object);
  *view = (ICoreWebView2*)own;
  Line line;
  call_begin(&line, (StandinObject*)self, "get_CoreWebView2");
  line_number(&line, "view", own->object.number);
  return call_end(&line, S_OK);
}

static void line_colour(Line* line, COREWEBVIEW2_COLOR colour) {
  line_number(line, "a", colour.A);
  line_number(line, "r", colour.R);
  line_number(line, "g", colour.G);
  line_number(line, "b", colour.B);
}

static HRESULT STDMETHODCALLTYPE controller_get_DefaultBackgroundColor(
    ICoreWebView2Controller2* self, COREWEBVIEW2_COLOR* colour) {
  REFUSE_IF_CLOSED(self, "get_DefaultBackgroundColor");
  if (!colour) return record_call((StandinObject*)self, "get_DefaultBackgroundColor", E_POINTER);
  *colour = CONTROLLER(self)->background;
  Line line;
  call_begin(&line, (StandinObject*)self, "get_DefaultBackgroundColor");
  line_colour(&line, *colour);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE controller_put_DefaultBackgroundColor(
    ICoreWebView2Controller2* self, COREWEBVIEW2_COLOR colour) {
  REFUSE_IF_CLOSED(self, "put_DefaultBackgroundColor");
  CONTROLLER(self)->background = colour;
  Line line;
  call_begin(&line, (StandinObject*)self, "put_DefaultBackgroundColor");
  line_colour(&line, colour);
  return call_end(&line, S_OK);
}

static ICoreWebView2Controller2Vtbl g_controller_vtbl = {
    .QueryInterface = controller_QueryInterface,
    .AddRef = controller_AddRef,
    .Release = controller_Release,
    .get_IsVisible = controller_get_IsVisible,
    .put_IsVisible = controller_put_IsVisible,
    .get_Bounds = controller_get_Bounds,
    .put_Bounds = controller_put_Bounds,
    .get_ZoomFactor = controller_get_ZoomFactor,
    .put_ZoomFactor = controller_put_ZoomFactor,
    .SetBoundsAndZoomFactor = controller_SetBoundsAndZoomFactor,
    .MoveFocus = controller_MoveFocus,
    .get_ParentWindow = controller_get_ParentWindow,
    .put_ParentWindow = controller_put_ParentWindow,
    .NotifyParentWindowPositionChanged = controller_NotifyParentWindowPositionChanged,
    .Close = controller_Close,
    .get_CoreWebView2 = controller_get_CoreWebView2,
    .get_DefaultBackgroundColor = controller_get_DefaultBackgroundColor,
    .put_DefaultBackgroundColor = controller_put_DefaultBackgroundColor,
};

static void destroy_controller(StandinObject* object) {
  Controller* controller = (Controller*)object;
  // The runtime closes a controller whose last reference goes without Close.
  if (!controller->closed) {
    Line line;
    line_begin(&line);
    line_text(&line, "released_open", kind_name(object->kind));
    line_number(&line, "object", object->number);
    line_write(&line);
    close_controller(controller);
  }
  if (controller->view) {
    controller->view->controller = NULL;
    object_release(&controller->view->object);
  }
  if (controller->environment) object_release(controller->environment);
}

Controller* controller_create(StandinObject* environment, HWND parent) {
  static volatile LONG filled = 0;
  if (!InterlockedExchange(&filled, 1)) {
    fill_unimplemented_slots(&g_controller_vtbl, sizeof(g_controller_vtbl));
  }
  Controller* controller =
      object_create(sizeof(Controller), KIND_CONTROLLER, &g_controller_vtbl, destroy_controller);
  if (!controller) return NULL;
  controller->environment = environment;
  object_add_ref(environment);
  controller->parent = parent;
  controller->visible = TRUE;
  controller->zoom = 1.0;
  controller->background = (COREWEBVIEW2_COLOR){255, 255, 255, 255};
  if (parent) GetClientRect(parent, &controller->bounds);
  controller->view = webview_create();
  if (!controller->view) {
    object_release(&controller->object);
    return NULL;
  }
  controller->view->controller = controller;
  g_newest_parent = parent;
  return controller;
}
