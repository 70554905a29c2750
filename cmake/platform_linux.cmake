# Linux: libcurl serves the core's HTTP seam; the desktop shell (GTK3 + WebKitGTK + AppIndicator)
# is the platform library.
find_package(CURL REQUIRED)
target_link_libraries(core PUBLIC CURL::libcurl)

# libsodium checks update signatures (Ed25519, BLAKE2b).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(core PUBLIC PkgConfig::SODIUM)

add_library(platform STATIC ${TD_PLATFORM_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(platform PUBLIC core)
