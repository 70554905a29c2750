// The view's settings: one vtable of ICoreWebView2Settings6 (QueryInterface gives the same object
// for Settings..Settings6). Every value is kept and every put_ and get_ recorded with it; the
// defaults are the runtime's.

#include <stdlib.h>

#include "standin.h"

typedef enum Setting {
  SETTING_IS_SCRIPT_ENABLED,
  SETTING_IS_WEB_MESSAGE_ENABLED,
  SETTING_ARE_DEFAULT_SCRIPT_DIALOGS_ENABLED,
  SETTING_IS_STATUS_BAR_ENABLED,
  SETTING_ARE_DEV_TOOLS_ENABLED,
  SETTING_ARE_DEFAULT_CONTEXT_MENUS_ENABLED,
  SETTING_ARE_HOST_OBJECTS_ALLOWED,
  SETTING_IS_ZOOM_CONTROL_ENABLED,
  SETTING_IS_BUILT_IN_ERROR_PAGE_ENABLED,
  SETTING_ARE_BROWSER_ACCELERATOR_KEYS_ENABLED,
  SETTING_IS_PASSWORD_AUTOSAVE_ENABLED,
  SETTING_IS_GENERAL_AUTOFILL_ENABLED,
  SETTING_IS_PINCH_ZOOM_ENABLED,
  SETTING_IS_SWIPE_NAVIGATION_ENABLED,
  SETTING_COUNT
} Setting;

typedef struct Settings {
  StandinObject object;
  BOOL values[SETTING_COUNT];
  WCHAR* user_agent;
} Settings;

STANDIN_UNKNOWN(settings, ICoreWebView2Settings6, &IID_ICoreWebView2Settings,
                &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5,
                &IID_ICoreWebView2Settings6)

static HRESULT get_setting(ICoreWebView2Settings6* self, Setting setting, const char* method,
                           BOOL* value) {
  Settings* settings = (Settings*)self;
  if (!value) return record_call(&settings->object, method, E_POINTER);
  *value = settings->values[setting];
  Line line;
  call_begin(&line, &settings->object, method);
  line_bool(&line, "value", *value != FALSE);
  return call_end(&line, S_OK);
}

static HRESULT put_setting(ICoreWebView2Settings6* self, Setting setting, const char* method,
                           BOOL value) {
  Settings* settings = (Settings*)self;
  settings->values[setting] = value;
  Line line;
  call_begin(&line, &settings->object, method);
  line_bool(&line, "value", value != FALSE);
  return call_end(&line, S_OK);
}

#define SETTING_METHODS(Name, SETTING)                                                         \
  static HRESULT STDMETHODCALLTYPE settings_get_##Name(ICoreWebView2Settings6* self,          \
                                                      BOOL* value) {                          \
    return get_setting(self, SETTING, "get_" #Name, value);                                   \
  }                                                                                           \
  static HRESULT STDMETHODCALLTYPE settings_put_##Name(ICoreWebView2Settings6* self,          \
                                                      BOOL value) {                           \
    return put_setting(self, SETTING, "put_" #Name, value);                                   \
  }

SETTING_METHODS(IsScriptEnabled, SETTING_IS_SCRIPT_ENABLED)
SETTING_METHODS(IsWebMessageEnabled, SETTING_IS_WEB_MESSAGE_ENABLED)
SETTING_METHODS(AreDefaultScriptDialogsEnabled, SETTING_ARE_DEFAULT_SCRIPT_DIALOGS_ENABLED)
SETTING_METHODS(IsStatusBarEnabled, SETTING_IS_STATUS_BAR_ENABLED)
SETTING_METHODS(AreDevToolsEnabled, SETTING_ARE_DEV_TOOLS_ENABLED)
SETTING_METHODS(AreDefaultContextMenusEnabled, SETTING_ARE_DEFAULT_CONTEXT_MENUS_ENABLED)
SETTING_METHODS(AreHostObjectsAllowed, SETTING_ARE_HOST_OBJECTS_ALLOWED)
SETTING_METHODS(IsZoomControlEnabled, SETTING_IS_ZOOM_CONTROL_ENABLED)
SETTING_METHODS(IsBuiltInErrorPageEnabled, SETTING_IS_BUILT_IN_ERROR_PAGE_ENABLED)
SETTING_METHODS(AreBrowserAcceleratorKeysEnabled, SETTING_ARE_BROWSER_ACCELERATOR_KEYS_ENABLED)
SETTING_METHODS(IsPasswordAutosaveEnabled, SETTING_IS_PASSWORD_AUTOSAVE_ENABLED)
SETTING_METHODS(IsGeneralAutofillEnabled, SETTING_IS_GENERAL_AUTOFILL_ENABLED)
SETTING_METHODS(IsPinchZoomEnabled, SETTING_IS_PINCH_ZOOM_ENABLED)
SETTING_METHODS(IsSwipeNavigationEnabled, SETTING_IS_SWIPE_NAVIGATION_ENABLED)

static HRESULT STDMETHODCALLTYPE settings_get_UserAgent(ICoreWebView2Settings6* self,
                                                        LPWSTR* value) {
  Settings* settings = (Settings*)self;
  if (!value) return record_call(&settings->object, "get_UserAgent", E_POINTER);
  *value = cotask_copy(settings->user_agent);
  Line line;
  call_begin(&line, &settings->object, "get_UserAgent");
  line_wide(&line, "value", settings->user_agent);
  return call_end(&line, S_OK);
}

static HRESULT STDMETHODCALLTYPE settings_put_UserAgent(ICoreWebView2Settings6* self,
                                                        LPCWSTR value) {
  Settings* settings = (Settings*)self;
  Line line;
  call_begin(&line, &settings->object, "put_UserAgent");
  line_wide(&line, "value", value);
  if (!value) return call_end(&line, E_INVALIDARG);
  WCHAR* copy = wide_copy(value);
  if (!copy) return call_end(&line, E_OUTOFMEMORY);
  free(settings->user_agent);
  settings->user_agent = copy;
  return call_end(&line, S_OK);
}

#define SETTING_SLOTS(Name) .get_##Name = settings_get_##Name, .put_##Name = settings_put_##Name

static ICoreWebView2Settings6Vtbl g_settings_vtbl = {
    .QueryInterface = settings_QueryInterface,
    .AddRef = settings_AddRef,
    .Release = settings_Release,
    SETTING_SLOTS(IsScriptEnabled),
    SETTING_SLOTS(IsWebMessageEnabled),
    SETTING_SLOTS(AreDefaultScriptDialogsEnabled),
    SETTING_SLOTS(IsStatusBarEnabled),
    SETTING_SLOTS(AreDevToolsEnabled),
    SETTING_SLOTS(AreDefaultContextMenusEnabled),
    SETTING_SLOTS(AreHostObjectsAllowed),
    SETTING_SLOTS(IsZoomControlEnabled),
    SETTING_SLOTS(IsBuiltInErrorPageEnabled),
    SETTING_SLOTS(UserAgent),
    SETTING_SLOTS(AreBrowserAcceleratorKeysEnabled),
    SETTING_SLOTS(IsPasswordAutosaveEnabled),
    SETTING_SLOTS(IsGeneralAutofillEnabled),
    SETTING_SLOTS(IsPinchZoomEnabled),
    SETTING_SLOTS(IsSwipeNavigationEnabled),
};

static void destroy_settings(StandinObject* object) { free(((Settings*)object)->user_agent); }

bool settings_web_messages_enabled(StandinObject* settings) {
  return ((Settings*)settings)->values[SETTING_IS_WEB_MESSAGE_ENABLED] != FALSE;
}

StandinObject* settings_create(void) {
  static volatile LONG filled = 0;
  if (!InterlockedExchange(&filled, 1)) {
    fill_unimplemented_slots(&g_settings_vtbl, sizeof(g_settings_vtbl));
  }
  Settings* settings =
      object_create(sizeof(Settings), KIND_SETTINGS, &g_settings_vtbl, destroy_settings);
  if (!settings) return NULL;
  for (int i = 0; i < SETTING_COUNT; ++i) settings->values[i] = TRUE;
  // The runtime's one setting that starts off.
  settings->values[SETTING_IS_PASSWORD_AUTOSAVE_ENABLED] = FALSE;
  settings->user_agent = wide_copy(
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      L"Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0");
  return &settings->object;
}
