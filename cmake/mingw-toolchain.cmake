# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread and
# std::jthread). Used by scripts/build-windows; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TD_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TD_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TD_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TD_MINGW_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TD_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and gtest's discovery) run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# One self-contained executable: no libstdc++, libgcc or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
