// The record: one JSON object per line, appended to the file a test names. Each line goes out in
// one WriteFile on a handle opened for appending, so a reader polling the file never sees half a
// line, and one lock makes the sequence numbers follow the order of the lines in the file.

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "standin.h"

static HANDLE g_file = INVALID_HANDLE_VALUE;
static CRITICAL_SECTION g_lock;
static bool g_lock_ready = false;
static long long g_sequence = 0;
static LARGE_INTEGER g_loaded_at;
static LARGE_INTEGER g_frequency;
static volatile LONG g_exit_written = 0;

/* ---- text ---- */

char* utf8_from_wide(const WCHAR* text) {
  if (!text) return NULL;
  size_t length = wcslen(text);
  // At most three bytes per UTF-16 unit (a pair of units makes four bytes).
  char* out = malloc(length * 3 + 1);
  if (!out) return NULL;
  size_t at = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned long point = text[i];
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (point >= 0xD800 && point <= 0xDFFF) {
      point = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (point < 0x80) {
      out[at++] = (char)point;
    } else if (point < 0x800) {
      out[at++] = (char)(0xC0 | (point >> 6));
      out[at++] = (char)(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out[at++] = (char)(0xE0 | (point >> 12));
      out[at++] = (char)(0x80 | ((point >> 6) & 0x3F));
      out[at++] = (char)(0x80 | (point & 0x3F));
    } else {
      out[at++] = (char)(0xF0 | (point >> 18));
      out[at++] = (char)(0x80 | ((point >> 12) & 0x3F));
      out[at++] = (char)(0x80 | ((point >> 6) & 0x3F));
      out[at++] = (char)(0x80 | (point & 0x3F));
    }
  }
  out[at] = '\0';
  return out;
}

WCHAR* wide_from_utf8(const char* text) {
  if (!text) return NULL;
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
  if (size <= 0) return NULL;
  WCHAR* out = malloc((size_t)size * sizeof(WCHAR));
  if (out) MultiByteToWideChar(CP_UTF8, 0, text, -1, out, size);
  return out;
}

WCHAR* wide_copy(const WCHAR* text) {
  if (!text) return NULL;
  const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
  WCHAR* out = malloc(bytes);
  if (out) memcpy(out, text, bytes);
  return out;
}

WCHAR* cotask_copy(const WCHAR* text) {
  if (!text) text = L"";
  const size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
  WCHAR* out = CoTaskMemAlloc(bytes);
  if (out) memcpy(out, text, bytes);
  return out;
}

/* ---- lines ---- */

static void append(Line* line, const char* text, size_t length) {
  if (line->length + length + 1 > line->capacity) {
    size_t capacity = line->capacity ? line->capacity : 256;
    while (line->length + length + 1 > capacity) capacity *= 2;
    char* grown = realloc(line->text, capacity);
    if (!grown) return;  // the line comes out short; the reader will say it is not JSON
    line->text = grown;
    line->capacity = capacity;
  }
  memcpy(line->text + line->length, text, length);
  line->length += length;
  line->text[line->length] = '\0';
}

static void append_text(Line* line, const char* text) { append(line, text, strlen(text)); }

// Digits into `out` (at least 24 bytes); returns the length.
static size_t format_number(char* out, long long value) {
  char digits[24];
  size_t count = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  size_t at = 0;
  if (value < 0) out[at++] = '-';
  while (count) out[at++] = digits[--count];
  out[at] = '\0';
  return at;
}

static void format_hresult(char* out, HRESULT value) {
  static const char kDigits[] = "0123456789abcdef";
  unsigned long bits = (unsigned long)value;
  memcpy(out, "\"0x", 3);
  for (int i = 0; i < 8; ++i) out[3 + i] = kDigits[(bits >> (28 - 4 * i)) & 0xF];
  out[11] = '"';
  out[12] = '\0';
}

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped.
static void append_string(Line* line, const char* text) {
  static const char kDigits[] = "0123456789abcdef";
  append(line, "\"", 1);
  for (const unsigned char* at = (const unsigned char*)text; *at; ++at) {
    if (*at == '"') {
      append(line, "\\\"", 2);
    } else if (*at == '\\') {
      append(line, "\\\\", 2);
    } else if (*at == '\n') {
      append(line, "\\n", 2);
    } else if (*at == '\r') {
      append(line, "\\r", 2);
    } else if (*at == '\t') {
      append(line, "\\t", 2);
    } else if (*at < 0x20) {
      char escaped[6] = {'\\', 'u', '0', '0', kDigits[*at >> 4], kDigits[*at & 0xF]};
      append(line, escaped, 6);
    } else {
      append(line, (const char*)at, 1);
    }
  }
  append(line, "\"", 1);
}

static void append_key(Line* line, const char* key) {
  if (line->length > 1) append(line, ", ", 2);
  append_string(line, key);
  append(line, ": ", 2);
}

void line_begin(Line* line) {
  line->text = NULL;
  line->length = 0;
  line->capacity = 0;
  append(line, "{", 1);
}

void line_text(Line* line, const char* key, const char* utf8) {
  append_key(line, key);
  if (utf8) {
    append_string(line, utf8);
  } else {
    append_text(line, "null");
  }
}

void line_wide(Line* line, const char* key, const WCHAR* text) {
  char* utf8 = utf8_from_wide(text);
  line_text(line, key, utf8);
  free(utf8);
}

void line_number(Line* line, const char* key, long long value) {
  char digits[24];
  append_key(line, key);
  append(line, digits, format_number(digits, value));
}

void line_bool(Line* line, const char* key, bool value) {
  append_key(line, key);
  append_text(line, value ? "true" : "false");
}

void line_null(Line* line, const char* key) {
  append_key(line, key);
  append_text(line, "null");
}

void line_hresult(Line* line, const char* key, HRESULT value) {
  char text[16];
  format_hresult(text, value);
  append_key(line, key);
  append_text(line, text);
}

void line_json(Line* line, const char* key, const char* json) {
  append_key(line, key);
  append_text(line, json);
}

static long long milliseconds_since_load(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (now.QuadPart - g_loaded_at.QuadPart) * 1000 / g_frequency.QuadPart;
}

static void write_whole(const char* text, size_t length) {
  DWORD written = 0;
  WriteFile(g_file, text, (DWORD)length, &written, NULL);
}

void line_write(Line* line) {
  if (g_file == INVALID_HANDLE_VALUE || !line->text) {
    free(line->text);
    return;
  }
  line_number(line, "ms", milliseconds_since_load());
  line_number(line, "thread", GetCurrentThreadId());
  line_bool(line, "ui", on_ui_thread());
  line_bool(line, "in_handler", in_handler());
  EnterCriticalSection(&g_lock);
  char digits[24];
  append_text(line, ", \"seq\": ");
  append(line, digits, format_number(digits, ++g_sequence));
  append(line, "}\n", 2);
  write_whole(line->text, line->length);
  LeaveCriticalSection(&g_lock);
  free(line->text);
  line->text = NULL;
}

/* ---- the file ---- */

bool record_open(void) {
  QueryPerformanceFrequency(&g_frequency);
  QueryPerformanceCounter(&g_loaded_at);
  InitializeCriticalSection(&g_lock);
  g_lock_ready = true;
  WCHAR path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"TD_WEBVIEW2_STANDIN_RECORD", path, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return false;
  // Shared both ways: the test reads while the program writes, and a later copy of the program
  // (a second start) appends to the same file.
  g_file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  return g_file != INVALID_HANDLE_VALUE;
}

bool record_enabled(void) { return g_file != INVALID_HANDLE_VALUE; }

// Appends to a fixed buffer: the exit line is written when the heap may no longer be usable.
typedef struct FixedText {
  char text[2048];
  size_t length;
} FixedText;

static void fixed_append(FixedText* out, const char* text) {
  const size_t length = strlen(text);
  if (out->length + length >= sizeof(out->text)) return;
  memcpy(out->text + out->length, text, length);
  out->length += length;
  out->text[out->length] = '\0';
}

static void fixed_number(FixedText* out, long long value) {
  char digits[24];
  format_number(digits, value);
  fixed_append(out, digits);
}

void record_exit(const char* how, long long code, bool process_ending) {
  if (g_file == INVALID_HANDLE_VALUE || !g_lock_ready) return;
  if (InterlockedExchange(&g_exit_written, 1)) return;
  FixedText out = {.length = 0};
  out.text[0] = '\0';
  fixed_append(&out, "{\"exit\": true, \"how\": \"");
  fixed_append(&out, how);
  fixed_append(&out, "\", \"code\": ");
  if (code == LLONG_MIN) {
    fixed_append(&out, "null");
  } else {
    fixed_number(&out, code);
  }
  fixed_append(&out, ", \"live\": {");
  for (int kind = 0; kind < KIND_COUNT; ++kind) {
    if (kind) fixed_append(&out, ", ");
    fixed_append(&out, "\"");
    fixed_append(&out, kind_name((ObjectKind)kind));
    fixed_append(&out, "\": ");
    fixed_number(&out, live_objects((ObjectKind)kind));
  }
  fixed_append(&out, "}, \"pending\": ");
  fixed_number(&out, pending_deliveries());
  fixed_append(&out, ", \"ms\": ");
  fixed_number(&out, milliseconds_since_load());
  fixed_append(&out, ", \"thread\": ");
  fixed_number(&out, GetCurrentThreadId());
  fixed_append(&out, on_ui_thread() ? ", \"ui\": true" : ", \"ui\": false");
  fixed_append(&out, in_handler() ? ", \"in_handler\": true" : ", \"in_handler\": false");
  // At process detach the other threads are gone, perhaps one of them inside the lock.
  if (!process_ending) EnterCriticalSection(&g_lock);
  fixed_append(&out, ", \"seq\": ");
  fixed_number(&out, ++g_sequence);
  fixed_append(&out, "}\n");
  write_whole(out.text, out.length);
  if (!process_ending) LeaveCriticalSection(&g_lock);
}
