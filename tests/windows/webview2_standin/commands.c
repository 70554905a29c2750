// The test's commands, one JSON object per line from the control connection, carried out on the
// UI thread; and the settings they change for later calls (failures, how loads complete). Each
// command ends with its done line, written after everything it caused at once is recorded.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "standin.h"

typedef struct Failure {
  FailWhen when;
  HRESULT result;
} Failure;

static Failure g_failures[FAIL_COUNT];
static bool g_next_success = true;
static int g_next_status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;

FailWhen take_failure(FailKind kind, HRESULT* result) {
  state_lock();
  const Failure failure = g_failures[kind];
  g_failures[kind].when = FAIL_NOT;
  state_unlock();
  *result = failure.result;
  return failure.when;
}

void next_navigation_outcome(bool* success, int* status) {
  state_lock();
  *success = g_next_success;
  *status = g_next_status;
  state_unlock();
}

/* ---- reading members ---- */

typedef struct Command {
  JsonObject object;
  const char* error;  // the first problem met; the command then does nothing more
  char error_text[128];
} Command;

static void member_error(Command* command, const char* key, const char* expected) {
  if (command->error) return;
  snprintf(command->error_text, sizeof(command->error_text), "%s must be %s", key, expected);
  command->error = command->error_text;
}

static const char* text_member(Command* command, const char* key) {
  const JsonMember* member = json_member(&command->object, key);
  if (member && member->type == JSON_STRING) return member->text;
  member_error(command, key, "a string");
  return NULL;
}

// The member's UTF-16 text (free() it), or NULL with the command's error set.
static WCHAR* wide_member(Command* command, const char* key) {
  const char* text = text_member(command, key);
  return text ? wide_from_utf8(text) : NULL;
}

static bool number_member(Command* command, const char* key, double* value) {
  const JsonMember* member = json_member(&command->object, key);
  if (member && member->type == JSON_NUMBER) {
    *value = member->number;
    return true;
  }
  member_error(command, key, "a number");
  return false;
}

static bool optional_number(Command* command, const char* key, double* value) {
  const JsonMember* member = json_member(&command->object, key);
  if (!member) return false;
  if (member->type == JSON_NUMBER) {
    *value = member->number;
    return true;
  }
  member_error(command, key, "a number");
  return false;
}

// HRESULTs come as the unsigned number a test writes from 0x8007..., or as the signed one.
static HRESULT hresult_from_number(double number) {
  const long long value = (long long)number;
  return (HRESULT)(unsigned long)((unsigned long long)value & 0xFFFFFFFFULL);
}

static WebView* open_view(Command* command) {
  WebView* view = newest_open_view();
  if (!view && !command->error) command->error = "there is no open view";
  return view;
}

/* ---- windows of the program ---- */

typedef struct WindowSearch {
  const WCHAR* class_name;
  HWND found;
} WindowSearch;

static bool ours_of_class(HWND window, const WCHAR* class_name) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return false;
  WCHAR name[256];
  return GetClassNameW(window, name, 256) > 0 && wcscmp(name, class_name) == 0;
}

static BOOL CALLBACK find_window(HWND window, LPARAM parameter) {
  WindowSearch* search = (WindowSearch*)parameter;
  if (!ours_of_class(window, search->class_name)) return TRUE;
  search->found = window;
  return FALSE;
}

// A window of this process by class: top-level ones first, then message-only ones.
static HWND program_window(const WCHAR* class_name) {
  WindowSearch search = {class_name, NULL};
  EnumWindows(find_window, (LPARAM)&search);
  if (search.found) return search.found;
  for (HWND window = FindWindowExW(HWND_MESSAGE, NULL, class_name, NULL); window;
       window = FindWindowExW(HWND_MESSAGE, window, class_name, NULL)) {
    if (ours_of_class(window, class_name)) return window;
  }
  return NULL;
}

/* ---- the commands ---- */

static void do_message(Command* command) {
  WCHAR* source = wide_member(command, "source");
  WCHAR* json = wide_member(command, "json");
  WebView* view = open_view(command);
  if (!command->error) queue_web_message(view, source, json);
  free(source);
  free(json);
}

static void do_navigate(Command* command) {
  WCHAR* uri = wide_member(command, "uri");
  WebView* view = open_view(command);
  // As a click on a link would: the page starts it, so it counts as the user's.
  if (!command->error) start_load(view, uri, true);
  free(uri);
}

static void do_request(Command* command) {
  WCHAR* uri = wide_member(command, "uri");
  double context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  optional_number(command, "context", &context);
  WebView* view = open_view(command);
  if (!command->error) {
    queue_web_resource_request(view, uri, (COREWEBVIEW2_WEB_RESOURCE_CONTEXT)(int)context);
  }
  free(uri);
}

static void do_new_window(Command* command) {
  WCHAR* uri = wide_member(command, "uri");
  WebView* view = open_view(command);
  if (!command->error) queue_new_window(view, uri);
  free(uri);
}

static void do_process_failed(Command* command) {
  double kind = 0;
  number_member(command, "kind", &kind);
  WebView* view = open_view(command);
  if (!command->error) queue_process_failed(view, (int)kind);
}

static void do_permission(Command* command) {
  double kind = 0;
  number_member(command, "kind", &kind);
  WebView* view = open_view(command);
  if (!command->error) queue_permission(view, (int)kind);
}

static void do_download(Command* command) {
  WCHAR* uri = wide_member(command, "uri");
  WebView* view = open_view(command);
  if (!command->error) queue_download(view, uri);
  free(uri);
}

static void do_next_navigation(Command* command) {
  const JsonMember* success = json_member(&command->object, "success");
  if (!success || success->type != JSON_BOOL) {
    member_error(command, "success", "true or false");
    return;
  }
  double status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  optional_number(command, "status", &status);
  if (command->error) return;
  state_lock();
  g_next_success = success->boolean;
  g_next_status = (int)status;
  state_unlock();
}

static bool hold_member(Command* command, HoldKind* kind) {
  const char* what = text_member(command, "what");
  if (!what) return false;
  if (hold_kind_from_name(what, kind)) return true;
  command->error = "what must be environment, controller, script or navigation";
  return false;
}

static void do_hold(Command* command) {
  HoldKind kind;
  if (hold_member(command, &kind)) hold(kind);
}

static void do_release(Command* command) {
  HoldKind kind;
  if (hold_member(command, &kind)) release_held(kind);
}

static void do_fail(Command* command) {
  static const char* const kNames[FAIL_COUNT] = {"environment", "controller", "script"};
  const char* what = text_member(command, "what");
  const char* when = text_member(command, "when");
  double number = 0;
  number_member(command, "hresult", &number);
  if (command->error) return;
  int kind = 0;
  while (kind < FAIL_COUNT && strcmp(what, kNames[kind]) != 0) ++kind;
  if (kind == FAIL_COUNT) {
    command->error = "what must be environment, controller or script";
    return;
  }
  FailWhen fail_when;
  if (strcmp(when, "call") == 0) {
    fail_when = FAIL_AT_CALL;
  } else if (strcmp(when, "completion") == 0) {
    fail_when = FAIL_AT_COMPLETION;
  } else {
    command->error = "when must be call or completion";
    return;
  }
  state_lock();
  g_failures[kind] = (Failure){fail_when, hresult_from_number(number)};
  state_unlock();
}

static void do_close_window(Command* command) {
  HWND parent = newest_controller_parent();
  if (!parent) {
    command->error = "no controller has been made";
    return;
  }
  // What the window's close button sends it.
  if (!PostMessageW(parent, WM_CLOSE, 0, 0)) command->error = "the close message was not posted";
}

static void do_fire_release_timer(Command* command) {
  HWND parent = newest_controller_parent();
  if (!parent) {
    command->error = "no controller has been made";
    return;
  }
  // The host's own timer, ended early: the same message its SetTimer would bring.
  if (!PostMessageW(parent, WM_TIMER, 1, 0)) command->error = "the timer message was not posted";
}

static void do_post_message(Command* command) {
  WCHAR* class_name = wide_member(command, "class");
  double message = 0;
  double wparam = 0;
  double lparam = 0;
  number_member(command, "message", &message);
  optional_number(command, "wparam", &wparam);
  optional_number(command, "lparam", &lparam);
  if (!command->error) {
    HWND window = program_window(class_name);
    if (!window) {
      command->error = "the program has no window of that class";
    } else if (!PostMessageW(window, (UINT)message, (WPARAM)(long long)wparam,
                             (LPARAM)(long long)lparam)) {
      command->error = "the message was not posted";
    }
  }
  free(class_name);
}

typedef struct CommandEntry {
  const char* name;
  void (*run)(Command* command);
} CommandEntry;

static const CommandEntry kCommands[] = {
    {"message", do_message},
    {"navigate", do_navigate},
    {"request", do_request},
    {"new_window", do_new_window},
    {"process_failed", do_process_failed},
    {"permission", do_permission},
    {"download", do_download},
    {"next_navigation", do_next_navigation},
    {"hold", do_hold},
    {"release", do_release},
    {"fail", do_fail},
    {"close_window", do_close_window},
    {"fire_release_timer", do_fire_release_timer},
    {"post_message", do_post_message},
};

void run_command(char* text) {
  Command command = {.error = NULL};
  const char* parse_error = NULL;
  if (!json_read_object(text, &command.object, &parse_error)) {
    Line line;
    line_begin(&line);
    line_text(&line, "command_error", parse_error ? parse_error : "not a JSON object");
    line_text(&line, "line", text);
    line_write(&line);
    return;
  }
  const JsonMember* id = json_member(&command.object, "id");
  if (!id || id->type != JSON_STRING) {
    // Without an id there is nothing to answer to.
    Line line;
    line_begin(&line);
    line_text(&line, "command_error", "a command needs a string id");
    line_text(&line, "line", text);
    line_write(&line);
    json_free_object(&command.object);
    return;
  }
  const char* what = text_member(&command, "do");
  const CommandEntry* entry = NULL;
  for (size_t i = 0; what && i < sizeof(kCommands) / sizeof(kCommands[0]); ++i) {
    if (strcmp(kCommands[i].name, what) == 0) entry = &kCommands[i];
  }
  if (entry) {
    entry->run(&command);
  } else if (!command.error) {
    command.error = "no such command";
  }
  Line line;
  line_begin(&line);
  line_text(&line, "done", id->text);
  if (what) line_text(&line, "do", what);
  if (command.error) line_text(&line, "error", command.error);
  line_write(&line);
  json_free_object(&command.object);
}
