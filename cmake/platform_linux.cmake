# Linux: libcurl serves the core's HTTP seam; the desktop shell (GTK3 + WebKitGTK + AppIndicator)
# is the platform library.
find_package(CURL REQUIRED)
target_link_libraries(core PUBLIC CURL::libcurl)

# libsodium checks update signatures (Ed25519, BLAKE2b).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(core PUBLIC PkgConfig::SODIUM)

pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 gio-unix-2.0)
add_library(platform STATIC ${TD_PLATFORM_SOURCES})
target_link_libraries(platform PUBLIC core PkgConfig::DESKTOP)
