// What every object of the stand-in shares: numbering, reference counts, the live count per kind,
// QueryInterface over a list of IIDs, and the stubs behind every slot it does not implement.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "standin.h"

// Objects begin with a common StandinObject header, which object_create fills in and
// object_release tears down when the last reference goes. The number given at creation and the
// kind's name identify an object in the lines written about it. Calls are logged by opening a line
// with call_begin, adding any extra fields, and closing it with call_end, which also hands back
// the result. The stubs at the end use the same route, so a call to an empty vtable slot is
// recorded and answered with E_NOTIMPL. The counters are shared by all objects and changed with
// interlocked operations.
static volatile LONG g_next_number = 0;
static volatile LONG g_live[KIND_COUNT];

// Indexed by kind, so a new ObjectKind needs an entry here; without one its name would be null.
static const char* const kKindNames[KIND_COUNT] = {
    [KIND_ENVIRONMENT] = "Environment",
    [KIND_CONTROLLER] = "Controller",
    [KIND_WEBVIEW] = "WebView",
    [KIND_SETTINGS] = "Settings",
    [KIND_RESPONSE] = "Response",
    [KIND_REQUEST] = "WebResourceRequest",
    [KIND_DEFERRAL] = "Deferral",
    [KIND_NAVIGATION_STARTING_ARGS] = "NavigationStartingArgs",
    [KIND_NAVIGATION_COMPLETED_ARGS] = "NavigationCompletedArgs",
    [KIND_NEW_WINDOW_REQUESTED_ARGS] = "NewWindowRequestedArgs",
    [KIND_WEB_RESOURCE_REQUESTED_ARGS] = "WebResourceRequestedArgs",
    [KIND_WEB_MESSAGE_RECEIVED_ARGS] = "WebMessageReceivedArgs",
    [KIND_PROCESS_FAILED_ARGS] = "ProcessFailedArgs",
    [KIND_PERMISSION_REQUESTED_ARGS] = "PermissionRequestedArgs",
    [KIND_DOWNLOAD_STARTING_ARGS] = "DownloadStartingArgs",
};

const char* kind_name(ObjectKind kind) { return kKindNames[kind]; }

// The size is that of the whole concrete struct, whose first member must be the StandinObject
// header; the rest starts zeroed. The caller holds the first reference. A failed allocation uses
// up no number and leaves the live count alone.
void* object_create(size_t size, ObjectKind kind, void* vtbl, void (*destroy)(StandinObject*)) {
  StandinObject* object = calloc(1, size);
  if (!object) return NULL;
  object->vtbl = vtbl;
  object->references = 1;
  object->number = InterlockedIncrement(&g_next_number);
  object->kind = kind;
  object->destroy = destroy;
  InterlockedIncrement(&g_live[kind]);
  return object;
}

ULONG object_add_ref(StandinObject* object) {
  return (ULONG)InterlockedIncrement(&object->references);
}

// The destroy callback runs while the object is still intact and must not free the object itself,
// since the kind is read and the memory freed afterwards. The count is kept in a local because the
// object may be gone by the return.
ULONG object_release(StandinObject* object) {
  const LONG left = InterlockedDecrement(&object->references);
  if (left == 0) {
    if (object->destroy) object->destroy(object);
    InterlockedDecrement(&g_live[object->kind]);
    free(object);
  }
  return left < 0 ? 0 : (ULONG)left;
}

long live_objects(ObjectKind kind) { return g_live[kind]; }

// The text is 38 characters plus the terminator, which fits the 40 bytes. A Data1 of 0x12345678 is
// stored as 78 56 34 12, so reading bytes 3, 2, 1, 0 prints 12345678. Each -1 in the order table
// stands for a dash.
static void iid_text(REFIID id, char out[40]) {
  static const char kDigits[] = "0123456789ABCDEF";
  const unsigned char* bytes = (const unsigned char*)id;
  // Data1..Data3 are little-endian on x64; Data4 is eight bytes in order.
  const int order[16] = {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11};
  size_t at = 0;
  out[at++] = '{';
  for (int i = 0; i < 16; ++i) {
    if (order[i] < 0) {
      out[at++] = '-';
      continue;
    }
    out[at++] = kDigits[bytes[order[i]] >> 4];
    out[at++] = kDigits[bytes[order[i]] & 0xF];
  }
  // The order table ends at byte 11; the last four bytes follow in memory order.
  for (int i = 12; i < 16; ++i) {
    out[at++] = kDigits[bytes[i] >> 4];
    out[at++] = kDigits[bytes[i] & 0xF];
  }
  out[at++] = '}';
  out[at] = '\0';
}

// Every accepted IID gets the same pointer, so the object's one vtable must suit all the
// interfaces in the list. A hit adds a reference that the caller must release; a miss clears *out
// and logs the IID that was asked for.
HRESULT object_query(StandinObject* object, REFIID id, void** out, const IID* const* ids,
                     size_t count) {
  if (!out) return E_POINTER;
  bool known = IsEqualIID(id, &IID_IUnknown);
  for (size_t i = 0; !known && i < count; ++i) known = IsEqualIID(id, ids[i]);
  if (known) {
    object_add_ref(object);
    *out = object;
    return S_OK;
  }
  *out = NULL;
  char text[40];
  iid_text(id, text);
  Line line;
  line_begin(&line);
  line_text(&line, "qi_miss", kind_name(object->kind));
  line_number(&line, "object", object->number);
  line_text(&line, "iid", text);
  line_write(&line);
  return E_NOINTERFACE;
}

// Leaves the line open so that callers can add fields of their own before call_end writes it.
void call_begin(Line* line, const StandinObject* object, const char* method) {
  char name[128];
  snprintf(name, sizeof(name), "%s.%s", kind_name(object->kind), method);
  line_begin(line);
  line_text(line, "call", name);
  line_number(line, "object", object->number);
}

HRESULT call_end(Line* line, HRESULT result) {
  line_hresult(line, "result", result);
  line_write(line);
  return result;
}

HRESULT record_call(const StandinObject* object, const char* method, HRESULT result) {
  Line line;
  call_begin(&line, object, method);
  return call_end(&line, result);
}

// Does no work on the object: it logs the call with a closed mark and returns
// STANDIN_INVALID_STATE, ready for the method to pass on.
HRESULT record_closed_call(const StandinObject* object, const char* method) {
  Line line;
  call_begin(&line, object, method);
  line_bool(&line, "closed", true);
  return call_end(&line, STANDIN_INVALID_STATE);
}

/* ---- unimplemented slots ---- */

// One stub per slot index: the object itself says which interface it is. On x64 a function that
// ignores its arguments can stand in for any of the methods' signatures.
static HRESULT record_unimplemented(StandinObject* self, int slot) {
  char method[16];
  snprintf(method, sizeof(method), "slot %d", slot);
  Line line;
  call_begin(&line, self, method);
  line_bool(&line, "unimplemented", true);
  return call_end(&line, E_NOTIMPL);
}

typedef HRESULT(STDMETHODCALLTYPE* Stub)(StandinObject* self);

// The number is pasted into the function's name and also passed as the slot, so each stub reports
// its own index.
#define STUB(n) \
  static HRESULT STDMETHODCALLTYPE unimplemented_##n(StandinObject* self) { \
    return record_unimplemented(self, n);                                   \
  }
#define STUB_TENS(d) \
  STUB(d##0) STUB(d##1) STUB(d##2) STUB(d##3) STUB(d##4) STUB(d##5) STUB(d##6) STUB(d##7) STUB(d##8) STUB(d##9)
// Single digits are written out because STUB_TENS(0) would paste 08 and 09, which are not valid
// octal constants. Together the two lines cover slots 3 to 79.
STUB(3) STUB(4) STUB(5) STUB(6) STUB(7) STUB(8) STUB(9)
STUB_TENS(1) STUB_TENS(2) STUB_TENS(3) STUB_TENS(4) STUB_TENS(5) STUB_TENS(6) STUB_TENS(7)

#define STUB_NAME(n) unimplemented_##n,
#define STUB_NAMES_TENS(d)                                                                       \
  STUB_NAME(d##0) STUB_NAME(d##1) STUB_NAME(d##2) STUB_NAME(d##3) STUB_NAME(d##4) STUB_NAME(d##5) \
  STUB_NAME(d##6) STUB_NAME(d##7) STUB_NAME(d##8) STUB_NAME(d##9)
static const Stub kStubs[] = {
    NULL, NULL, NULL,  // IUnknown's three are always implemented
    STUB_NAME(3) STUB_NAME(4) STUB_NAME(5) STUB_NAME(6) STUB_NAME(7) STUB_NAME(8) STUB_NAME(9)
    STUB_NAMES_TENS(1) STUB_NAMES_TENS(2) STUB_NAMES_TENS(3) STUB_NAMES_TENS(4)
    STUB_NAMES_TENS(5) STUB_NAMES_TENS(6) STUB_NAMES_TENS(7)};

// Needs a writable vtable whose missing methods are null, and should run before anything calls
// through it. With 8-byte pointers a size of 96 means 12 slots, so 3 to 11 are examined. Slots
// beyond the stub table are left as they are.
void fill_unimplemented_slots(void* vtbl, size_t size) {
  const size_t slots = size / sizeof(Stub);
  unsigned char* at = vtbl;
  for (size_t slot = 3; slot < slots && slot < sizeof(kStubs) / sizeof(kStubs[0]); ++slot) {
    Stub present;
    // Copied as bytes because the vtable's real type is unknown here. Slots that already hold a
    // method are kept.
    memcpy(&present, at + slot * sizeof(Stub), sizeof(Stub));
    if (!present) memcpy(at + slot * sizeof(Stub), &kStubs[slot], sizeof(Stub));
  }
}
