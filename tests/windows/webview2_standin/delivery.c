// Delivery: the runtime completes calls and raises events later, from the message queue of the
// thread that made the call, never inside the call. The stand-in does the same through a hidden
// message-only window of its own on that thread. Commands from the test arrive there too, so
// everything the host sees happens on its UI thread, between its own messages.

#include <stdlib.h>
#include <string.h>

#include "standin.h"

#define DELIVER_MESSAGE (WM_APP + 0x5D1)
#define COMMAND_MESSAGE (WM_APP + 0x5D2)

static CRITICAL_SECTION g_state_lock;
static INIT_ONCE g_state_lock_once = INIT_ONCE_STATIC_INIT;
static volatile DWORD g_ui_thread = 0;
static HWND g_window = NULL;
static volatile LONG g_pending = 0;
static int g_handler_depth = 0;

typedef struct HeldQueue {
  bool holding;
  Delivery* first;
  Delivery* last;
} HeldQueue;
static HeldQueue g_held[HOLD_COUNT];

static BOOL CALLBACK init_state_lock(PINIT_ONCE once, PVOID parameter, PVOID* context) {
  (void)once;
  (void)parameter;
  (void)context;
  InitializeCriticalSection(&g_state_lock);
  return TRUE;
}

void state_lock(void) {
  InitOnceExecuteOnce(&g_state_lock_once, init_state_lock, NULL, NULL);
  EnterCriticalSection(&g_state_lock);
}

void state_unlock(void) { LeaveCriticalSection(&g_state_lock); }

bool delivery_started(void) { return g_ui_thread != 0; }

bool on_ui_thread(void) { return g_ui_thread == 0 || g_ui_thread == GetCurrentThreadId(); }

bool in_handler(void) { return g_handler_depth > 0 && g_ui_thread == GetCurrentThreadId(); }

long pending_deliveries(void) { return g_pending; }

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == DELIVER_MESSAGE) {
    Delivery* delivery = (Delivery*)lparam;
    InterlockedDecrement(&g_pending);
    delivery->run(delivery);
    return 0;
  }
  if (message == COMMAND_MESSAGE) {
    char* text = (char*)lparam;
    run_command(text);
    free(text);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The stand-in's own module: its window class belongs to it, not to the program.
extern IMAGE_DOS_HEADER __ImageBase;

bool delivery_start(void) {
  state_lock();
  if (g_ui_thread) {
    state_unlock();
    return true;
  }
  WNDCLASSEXW window_class = {0};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = (HINSTANCE)&__ImageBase;
  window_class.lpszClassName = L"TdWebView2StandIn";
  RegisterClassExW(&window_class);
  g_window = CreateWindowExW(0, L"TdWebView2StandIn", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                             window_class.hInstance, NULL);
  // From here on commands go to the window rather than being run on the control thread.
  g_ui_thread = GetCurrentThreadId();
  const bool made = g_window != NULL;
  const DWORD error = GetLastError();
  state_unlock();
  Line line;
  line_begin(&line);
  line_text(&line, "delivery", made ? "started" : "failed");
  if (!made) line_number(&line, "error", error);
  line_write(&line);
  return made;
}

static void post(Delivery* delivery) {
  if (!PostMessageW(g_window, DELIVER_MESSAGE, 0, (LPARAM)delivery)) {
    // A delivery that cannot be queued is lost: the record says so instead of the host hanging
    // without a trace.
    InterlockedDecrement(&g_pending);
    Line line;
    line_begin(&line);
    line_text(&line, "delivery", "lost");
    line_number(&line, "error", GetLastError());
    line_write(&line);
  }
}

void deliver_later(Delivery* delivery, HoldKind kind) {
  delivery->next = NULL;
  InterlockedIncrement(&g_pending);
  state_lock();
  if (kind != HOLD_NONE && g_held[kind].holding) {
    if (g_held[kind].last) {
      g_held[kind].last->next = delivery;
    } else {
      g_held[kind].first = delivery;
    }
    g_held[kind].last = delivery;
    state_unlock();
    return;
  }
  state_unlock();
  post(delivery);
}

bool hold_kind_from_name(const char* name, HoldKind* kind) {
  static const char* const kNames[HOLD_COUNT] = {"environment", "controller", "script",
                                                 "navigation"};
  for (int i = 0; i < HOLD_COUNT; ++i) {
    if (strcmp(name, kNames[i]) == 0) {
      *kind = (HoldKind)i;
      return true;
    }
  }
  return false;
}

void hold(HoldKind kind) {
  state_lock();
  g_held[kind].holding = true;
  state_unlock();
}

void release_held(HoldKind kind) {
  state_lock();
  Delivery* delivery = g_held[kind].first;
  g_held[kind].holding = false;
  g_held[kind].first = g_held[kind].last = NULL;
  state_unlock();
  while (delivery) {
    Delivery* next = delivery->next;
    post(delivery);
    delivery = next;
  }
}

void command_received(char* text) {
  state_lock();
  if (!g_ui_thread) {
    // Nothing the host can see exists yet: a command now only sets how later calls go, and the
    // test must be able to set that before the first environment is asked for.
    run_command(text);
    state_unlock();
    free(text);
    return;
  }
  state_unlock();
  if (!PostMessageW(g_window, COMMAND_MESSAGE, 0, (LPARAM)text)) {
    Line line;
    line_begin(&line);
    line_text(&line, "command_error", "the command could not be queued");
    line_text(&line, "line", text);
    line_write(&line);
    free(text);
  }
}

/* ---- calling the host ---- */

void invoke_begin(const char* name, long object, long args, HRESULT hresult) {
  Line line;
  line_begin(&line);
  line_text(&line, "invoke", name);
  if (object) {
    line_number(&line, "object", object);
  } else {
    line_null(&line, "object");
  }
  if (args) line_number(&line, "args", args);
  line_hresult(&line, "hresult", hresult);
  line_write(&line);
}

void invoke_end(const char* name, long object, HRESULT returned) {
  Line line;
  line_begin(&line);
  line_text(&line, "returned", name);
  if (object) {
    line_number(&line, "object", object);
  } else {
    line_null(&line, "object");
  }
  line_hresult(&line, "result", returned);
  line_write(&line);
}

void handler_enter(void) { ++g_handler_depth; }

void handler_leave(void) { --g_handler_depth; }

void release_host_handler(IUnknown* handler, const char* name) {
  const ULONG left = handler->lpVtbl->Release(handler);
  if (left == 0) return;
  Line line;
  line_begin(&line);
  line_text(&line, "leak", "handler");
  line_text(&line, "name", name);
  line_number(&line, "references", left);
  line_write(&line);
}

void release_host_stream(IStream* stream) {
  const ULONG left = stream->lpVtbl->Release(stream);
  if (left == 0) return;
  Line line;
  line_begin(&line);
  line_text(&line, "leak", "stream");
  line_number(&line, "references", left);
  line_write(&line);
}
