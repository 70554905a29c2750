# Windows (cross-built with mingw-w64, see cmake/mingw-toolchain.cmake and scripts/build-windows):
# WinHTTP serves the core's HTTP seam, DPAPI protects the token, the registry gives the install
# roots; the Win32 shell (tray, one copy per user, WebView2 window host) is the platform library.

set(TD_WIN_DEPS "${CMAKE_SOURCE_DIR}/build-win-deps" CACHE PATH
  "Libraries built for mingw by scripts/build-windows (libsodium, the cpp-httplib header)")
set(TD_WEBVIEW2_SDK "" CACHE PATH
  "WebView2 SDK folder (holding build/native/include/WebView2.h). Without it the program has no window and cannot be released.")

# Header-only fmt and nlohmann_json from a folder of links to /usr/include/{fmt,nlohmann}: adding
# /usr/include itself would put glibc's headers before mingw's.
add_library(td_host_headers INTERFACE)
target_include_directories(td_host_headers SYSTEM INTERFACE ${TD_WIN_DEPS}/host-include)
add_library(nlohmann_json::nlohmann_json ALIAS td_host_headers)
add_library(td_fmt_header_only INTERFACE)
target_link_libraries(td_fmt_header_only INTERFACE td_host_headers)
target_compile_definitions(td_fmt_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS td_fmt_header_only)
# spdlog header-only over the same fmt; log file names stay UTF-16 so any user folder works.
add_library(td_spdlog_header_only INTERFACE)
target_link_libraries(td_spdlog_header_only INTERFACE td_fmt_header_only)
target_compile_definitions(td_spdlog_header_only INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL
  SPDLOG_WCHAR_FILENAMES)
add_library(spdlog::spdlog ALIAS td_spdlog_header_only)

# libsodium, built from Debian's source package for mingw.
add_library(td_sodium STATIC IMPORTED)
set_target_properties(td_sodium PROPERTIES
  IMPORTED_LOCATION ${TD_WIN_DEPS}/libsodium/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${TD_WIN_DEPS}/libsodium/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
if(NOT EXISTS ${TD_WIN_DEPS}/libsodium/lib/libsodium.a)
  message(FATAL_ERROR "No libsodium for mingw in ${TD_WIN_DEPS}: build with scripts/build-windows")
endif()

# Wide-character Win32 everywhere; nothing from <windows.h> that we do not ask for.
target_compile_definitions(core PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
target_link_libraries(core PUBLIC td_sodium winhttp crypt32 advapi32 shell32 ole32 uuid)

# The window host: WebView2 when its SDK is given; otherwise a host that refuses to start, so a
# build without the SDK can never pass for a working program (and packaging refuses it).
file(GLOB TD_WEBVIEW2_HOST CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/shell/win/webview2/*.cpp)
set(TD_NO_WINDOW_HOST ${CMAKE_SOURCE_DIR}/app/shell/win/main_window_missing.cpp)
list(REMOVE_ITEM TD_PLATFORM_SOURCES ${TD_WEBVIEW2_HOST} ${TD_NO_WINDOW_HOST})
if(TD_WEBVIEW2_SDK)
  if(NOT EXISTS ${TD_WEBVIEW2_SDK}/build/native/include/WebView2.h)
    message(FATAL_ERROR "TD_WEBVIEW2_SDK=${TD_WEBVIEW2_SDK} holds no build/native/include/WebView2.h")
  endif()
  list(APPEND TD_PLATFORM_SOURCES ${TD_WEBVIEW2_HOST})
  set(TD_HAS_WINDOW_HOST ON)
else()
  list(APPEND TD_PLATFORM_SOURCES ${TD_NO_WINDOW_HOST})
  set(TD_HAS_WINDOW_HOST OFF)
endif()

add_library(platform STATIC ${TD_PLATFORM_SOURCES})
target_link_libraries(platform PUBLIC core user32 gdi32 comctl32 shlwapi)
if(TD_WEBVIEW2_SDK)
  # Only the header is used: the loader is found and loaded at run time (LoadLibrary), so no
  # import library or loader DLL is linked. The shim folder gives WebView2.h its "EventToken.h".
  target_include_directories(platform SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/cmake/webview2-shim
    ${TD_WEBVIEW2_SDK}/build/native/include)
  # The host inflates the embedded page files itself (Debian: libz-mingw-w64-dev).
  target_link_libraries(platform PRIVATE z)
endif()

# The page's four files, compressed, and the shell's own resources.
td_embed_files(platform page_assets GZIP FILES
  ${CMAKE_SOURCE_DIR}/src/index.html ${CMAKE_SOURCE_DIR}/src/main.js
  ${CMAKE_SOURCE_DIR}/src/styles.css ${CMAKE_SOURCE_DIR}/src/crest.png)
include(cmake/bridge_script.cmake)
set(TD_BRIDGE_SCRIPT ${CMAKE_BINARY_DIR}/generated/bridge/bridge.js)
td_bridge_script(${TD_BRIDGE_SCRIPT}
  ${CMAKE_SOURCE_DIR}/app/shell/win/webview2/bridge_transport_webview2.js)
td_embed_files(platform shell_resources FILES ${TD_BRIDGE_SCRIPT})

# The program: GUI subsystem, wide entry point, application manifest, version resource and icon
# group. Each build of the program records the window host it was linked with in window_host.txt
# (packaging reads it to refuse a program without its window), and a WebView2 program gets the x64
# WebView2Loader.dll beside it: both at build time, so they always describe the program there.
function(td_platform_program target)
  set(TD_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(TD_ICON_FILE "${CMAKE_SOURCE_DIR}/icons/icon.ico")
  set(TD_MANIFEST_FILE "${CMAKE_SOURCE_DIR}/packaging/windows/program.manifest")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in
    ${CMAKE_BINARY_DIR}/generated/program.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/program.rc)
  # windres does not see the manifest as a dependency of the resource script.
  set_property(SOURCE ${CMAKE_BINARY_DIR}/generated/program.rc APPEND PROPERTY OBJECT_DEPENDS
    ${TD_MANIFEST_FILE} ${TD_ICON_FILE})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_link_options(${target} PRIVATE -municode -mwindows)

  set(loader ${CMAKE_BINARY_DIR}/WebView2Loader.dll)
  if(TD_HAS_WINDOW_HOST)
    set(sdk_loader ${TD_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)
    if(NOT EXISTS ${sdk_loader})
      message(FATAL_ERROR "TD_WEBVIEW2_SDK=${TD_WEBVIEW2_SDK} holds no build/native/x64/WebView2Loader.dll")
    endif()
    set(host webview2)
    set(place_loader ${CMAKE_COMMAND} -E copy_if_different ${sdk_loader} ${loader})
  else()
    set(host none)
    set(place_loader ${CMAKE_COMMAND} -E rm -f ${loader})
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/generated/window_host.${host}.txt "${host}\n")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/window_host.${host}.txt
      ${CMAKE_BINARY_DIR}/window_host.txt
    VERBATIM)
  # At every build, not only when the program is linked: a loader deleted by hand comes back.
  add_custom_target(${target}_loader ALL COMMAND ${place_loader} VERBATIM)
  add_dependencies(${target}_loader ${target})
endfunction()
