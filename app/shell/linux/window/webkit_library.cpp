#include "shell/linux/window/webkit_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace {

// The soname of the 4.1 API (libsoup 3); JavaScriptCore and libsoup come with it as its own
// dependencies, so their functions are found through its handle.
constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so.0";

std::expected<WebKitLibrary, std::string> load() {
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    return std::unexpected(
        fmt::format("WebKitGTK 4.1 could not be loaded: {}", error ? error : kLibraryName));
  }
  // The library stays loaded for the rest of the process: the window's objects come from it.
  WebKitLibrary library;
#define TD_WEBKIT_FIND(name)                                                                 \
  library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name));           \
  if (!library.name) {                                                                       \
    return std::unexpected(                                                                  \
        fmt::format("WebKitGTK 4.1 could not be loaded: {} lacks {}", kLibraryName, #name)); \
  }
  TD_WEBKIT_FUNCTIONS(TD_WEBKIT_FIND)
#undef TD_WEBKIT_FIND
  return library;
}

const std::expected<WebKitLibrary, std::string>& loaded() {
  static const std::expected<WebKitLibrary, std::string> library = load();
  return library;
}

}  // namespace

std::expected<const WebKitLibrary*, std::string> load_webkit_library() {
  if (!loaded()) return std::unexpected(loaded().error());
  return &*loaded();
}

const WebKitLibrary& webkit() { return *loaded(); }
