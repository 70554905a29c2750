# Linux: libcurl serves the core's HTTP seam; the desktop shell (GTK3 + WebKitGTK + AppIndicator)
# is the platform library.
find_package(CURL REQUIRED)
target_link_libraries(core PUBLIC CURL::libcurl)

# Links the core with a library found by pkg_check_modules as `prefix`. Its soname differs between
# distributions: the portable build links its static library `static_name` in.
function(td_link_core_library prefix static_name)
  if(TD_PORTABLE)
    find_library(TD_${prefix}_STATIC NAMES ${static_name} REQUIRED)
    target_include_directories(core SYSTEM PUBLIC ${${prefix}_INCLUDE_DIRS})
    target_link_libraries(core PUBLIC ${TD_${prefix}_STATIC})
  else()
    target_link_libraries(core PUBLIC PkgConfig::${prefix})
  endif()
endfunction()

# libsodium checks update signatures (Ed25519, BLAKE2b).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
td_link_core_library(SODIUM libsodium.a)

# libyaml reads Lutris's game configurations (app/game/launcher_records_linux.cpp).
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
td_link_core_library(YAML libyaml.a)

# x11: the tray asks the X server whether a system tray runs (app/shell/linux/tray_indicator.h).
pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET
  gtk+-3.0 ayatana-appindicator3-0.1 gio-unix-2.0 x11)
# WebKitGTK gives only its headers: the window host loads the library at run time, so the tray
# program never maps it (app/shell/linux/window/webkit_library.h).
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
add_library(platform STATIC ${TD_PLATFORM_SOURCES})
target_link_libraries(platform PUBLIC core PkgConfig::DESKTOP ${CMAKE_DL_LIBS})
target_include_directories(platform SYSTEM PUBLIC ${WEBKIT_INCLUDE_DIRS})
target_compile_options(platform PUBLIC ${WEBKIT_CFLAGS_OTHER})

# The page's four files, compressed, and the shell's own resources.
td_embed_files(platform page_assets GZIP FILES
  ${CMAKE_SOURCE_DIR}/src/index.html ${CMAKE_SOURCE_DIR}/src/main.js
  ${CMAKE_SOURCE_DIR}/src/styles.css ${CMAKE_SOURCE_DIR}/src/crest.png)
include(cmake/bridge_script.cmake)
set(TD_BRIDGE_SCRIPT ${CMAKE_BINARY_DIR}/generated/bridge/bridge.js)
td_bridge_script(${TD_BRIDGE_SCRIPT}
  ${CMAKE_SOURCE_DIR}/app/shell/linux/window/bridge_transport_webkit.js)
td_embed_files(platform shell_resources FILES ${TD_BRIDGE_SCRIPT} ${CMAKE_SOURCE_DIR}/icons/128x128.png)
