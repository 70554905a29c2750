# The sync benchmark (Google Benchmark), built only with TD_BUILD_BENCH; scripts/bench-sync builds
# and runs it. It drives the core against a loopback fake site run in a child process.
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED)
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

add_executable(bench_sync ${CMAKE_SOURCE_DIR}/bench/sync_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/support/fake_shell.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/game_writes.cpp)
target_include_directories(bench_sync PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_sync PRIVATE core benchmark::benchmark PkgConfig::HTTPLIB OpenSSL::SSL
  OpenSSL::Crypto)
set_target_properties(bench_sync PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
