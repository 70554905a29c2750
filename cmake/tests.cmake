if(WIN32)
  include(cmake/tests_win.cmake)
  return()
endif()

find_package(GTest REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)

# Fakes and helpers shared by the test programs.
file(GLOB TD_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(test_support STATIC ${TD_TEST_SUPPORT_SOURCES})
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_support PUBLIC core GTest::gtest PkgConfig::HTTPLIB OpenSSL::SSL
  OpenSSL::Crypto)
td_test_code(test_support)

add_executable(unit_tests ${TD_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE platform test_support GTest::gtest_main GTest::gmock)
td_test_code(unit_tests)
target_compile_definitions(unit_tests PRIVATE TD_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")

include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)

# The desktop layer against a real display and session bus (Xvfb + dbus-run-session): the real
# window, page and bridge in-process, and the real program started as a child.
if(TD_BUILD_APP AND NOT WIN32)
  file(GLOB TD_DESKTOP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/desktop/*.cpp)
  add_executable(desktop_tests ${TD_DESKTOP_TEST_SOURCES})
  # The tests drive pages in their own process too, so they link WebKitGTK; the program does not.
  # The window host's page is read from outside, through the accessibility bus.
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(desktop_tests PRIVATE platform test_support window_text_lib
    PkgConfig::WEBKIT PkgConfig::X11 GTest::gtest)
  td_test_code(desktop_tests)
  target_compile_definitions(desktop_tests PRIVATE
    TD_PROGRAM_PATH="$<TARGET_FILE:tolmarin-dezezaviv>")
  add_dependencies(desktop_tests tolmarin-dezezaviv)
  add_test(NAME desktop
    COMMAND xvfb-run -a dbus-run-session -- $<TARGET_FILE:desktop_tests>)
  set_tests_properties(desktop PROPERTIES TIMEOUT 600)
endif()

# The road of one saved file end to end: the real program paired with the devsite, its window
# read through the accessibility bus.
if(TD_BUILD_APP AND NOT WIN32)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_BINARY_DIR}/tests/e2e)
endif()
