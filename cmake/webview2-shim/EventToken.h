// WebView2.h includes "EventToken.h"; mingw-w64 ships the header as <eventtoken.h>, which a
// case-sensitive file system does not find under the other name. This folder goes ahead of the
// SDK's include folder (cmake/platform_win.cmake).
#pragma once
#include <eventtoken.h>
