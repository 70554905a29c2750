// A stand-in WebView2 runtime for testing the window host under Wine, where no real runtime can
// be installed. It is loaded by the program as WebView2Loader.dll (a test copies it there), exports
// the loader's two functions, records every call the host makes and lets the test play the page
// (PROTOCOL.md). Without TD_WEBVIEW2_STANDIN_RECORD it answers like the real loader on a machine
// without the runtime, so a copy left behind can never pass for a working one.

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "standin.h"

#define STANDIN_EXPORT __declspec(dllexport)

static volatile LONG g_loader_called = 0;

// An export no real loader has: packaging looks for it in a WebView2Loader.dll's export table
// (objdump -p) and refuses to ship the stand-in in the loader's place.
STANDIN_EXPORT const char TolmarinDezezavivWebView2StandIn[] = "stand-in WebView2 runtime for tests";

/* ---- the end of the process ---- */

typedef BOOL(WINAPI* TerminateProcessFunction)(HANDLE process, UINT code);
static TerminateProcessFunction g_terminate_process = NULL;

static BOOL WINAPI terminate_process(HANDLE process, UINT code) {
  if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId()) {
    record_exit("TerminateProcess", code, false);
  }
  return g_terminate_process(process, code);
}

// The program quits with TerminateProcess, and a process that ends that way tells no DLL
// (DLL_PROCESS_DETACH never comes). To still write the exit line, the program's own import of
// TerminateProcess is pointed here; the real one is called right after.
static bool take_terminate_process(void) {
  BYTE* base = (BYTE*)GetModuleHandleW(NULL);
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  const IMAGE_NT_HEADERS* headers = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!imports.VirtualAddress) return false;
  for (const IMAGE_IMPORT_DESCRIPTOR* library =
           (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
       library->Name; ++library) {
    if (_stricmp((const char*)(base + library->Name), "kernel32.dll") != 0) continue;
    const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(
        base + (library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk));
    IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const IMAGE_IMPORT_BY_NAME* name =
          (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
      if (strcmp((const char*)name->Name, "TerminateProcess") != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE,
                          &protection)) {
        return false;
      }
      g_terminate_process = (TerminateProcessFunction)slots->u1.Function;
      slots->u1.Function = (ULONG_PTR)terminate_process;
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
      return true;
    }
  }
  return false;
}

// What the first call of either loader function starts: the control connection and the watch
// on the program's end.
static void first_loader_call(void) {
  if (InterlockedExchange(&g_loader_called, 1)) return;
  Line line;
  line_begin(&line);
  line_text(&line, "exit_watch", "TerminateProcess");
  line_bool(&line, "taken", take_terminate_process());
  line_write(&line);
  control_connect();
}

/* ---- the loader's functions ---- */

static const HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

STANDIN_EXPORT HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR browser_folder, LPWSTR* version) {
  if (version) *version = NULL;
  if (!record_enabled()) return kNoRuntime;
  first_loader_call();
  Line line;
  line_begin(&line);
  line_text(&line, "call", "Loader.GetAvailableCoreWebView2BrowserVersionString");
  line_wide(&line, "browser_folder", browser_folder);
  if (!version) {
    line_hresult(&line, "result", E_POINTER);
    line_write(&line);
    return E_POINTER;
  }
  *version = cotask_copy(kBrowserVersion);
  line_wide(&line, "version", kBrowserVersion);
  line_hresult(&line, "result", S_OK);
  line_write(&line);
  return S_OK;
}

typedef struct EnvironmentCompletion {
  Delivery delivery;
  HRESULT result;
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler;
} EnvironmentCompletion;

static void complete_environment(Delivery* delivery) {
  EnvironmentCompletion* completion = (EnvironmentCompletion*)delivery;
  StandinObject* environment = NULL;
  if (SUCCEEDED(completion->result)) {
    environment = environment_create();
    if (!environment) completion->result = E_OUTOFMEMORY;
  }
  const long number = environment ? environment->number : 0;
  invoke_begin("EnvironmentCompleted", number, 0, completion->result);
  handler_enter();
  const HRESULT returned = completion->handler->lpVtbl->Invoke(
      completion->handler, completion->result, (ICoreWebView2Environment*)environment);
  handler_leave();
  invoke_end("EnvironmentCompleted", number, returned);
  if (environment) object_release(environment);
  release_host_handler((IUnknown*)completion->handler, "EnvironmentCompleted");
  free(completion);
}

STANDIN_EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!record_enabled()) return kNoRuntime;
  first_loader_call();
  // The first environment's thread is the UI thread: every delivery happens there from now on.
  delivery_start();
  Line line;
  line_begin(&line);
  line_text(&line, "call", "Loader.CreateCoreWebView2EnvironmentWithOptions");
  line_wide(&line, "browser_folder", browser_folder);
  line_wide(&line, "user_data_folder", user_data_folder);
  line_bool(&line, "options", options != NULL);
  HRESULT failure = S_OK;
  const FailWhen when = take_failure(FAIL_ENVIRONMENT, &failure);
  HRESULT result = S_OK;
  EnvironmentCompletion* completion = NULL;
  if (when == FAIL_AT_CALL) {
    result = failure;
  } else if (!handler) {
    result = E_POINTER;
  } else if (!(completion = calloc(1, sizeof(*completion)))) {
    result = E_OUTOFMEMORY;
  }
  line_hresult(&line, "result", result);
  line_write(&line);
  if (!completion) return result;
  completion->delivery.run = complete_environment;
  completion->result = when == FAIL_AT_COMPLETION ? failure : S_OK;
  completion->handler = handler;
  handler->lpVtbl->AddRef(handler);
  deliver_later(&completion->delivery, HOLD_ENVIRONMENT);
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(module);
      record_open();
      break;
    case DLL_PROCESS_DETACH:
      // A non-null `reserved` means the process is ending and its other threads are gone. No
      // Winsock here: its own DLL may already be detached.
      record_exit("detach", LLONG_MIN, reserved != NULL);
      break;
    default:
      break;
  }
  return TRUE;
}
