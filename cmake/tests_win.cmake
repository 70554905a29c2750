# The unit test program cross-built for Windows; ctest runs it under Wine (scripts/test-windows).
#
# GoogleTest is built here from Debian's sources; the fake site uses the cpp-httplib header that
# scripts/build-windows takes from Debian's source package. There is no OpenSSL and no minisign
# tool for mingw, so the fake site's HTTPS form, the throwaway certificates and the minisign helper
# stay out, and so do the tests that use them (the update and site-client tests, which run on
# Linux): a test file is left out when it includes one of those helpers.
set(TD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TD_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gmock PRIVATE -w)

set(TD_WIN_ONLY_LINUX_HELPERS
  ${CMAKE_SOURCE_DIR}/tests/support/fake_site_tls.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_certificates.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/minisign_tool.cpp)
file(GLOB TD_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
list(REMOVE_ITEM TD_TEST_SUPPORT_SOURCES ${TD_WIN_ONLY_LINUX_HELPERS})

set(TD_WIN_TEST_SOURCES "")
foreach(file IN LISTS TD_TEST_SOURCES)
  # Reading the file's includes makes its content part of the configuration.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} linux_helpers
    REGEX "#include \"(support/test_certificates|support/minisign_tool|updates/update_test_site)\\.h\"")
  if(NOT linux_helpers)
    list(APPEND TD_WIN_TEST_SOURCES ${file})
  endif()
endforeach()

add_library(td_httplib INTERFACE)
target_include_directories(td_httplib SYSTEM INTERFACE ${TD_WIN_DEPS}/cpp-httplib)
target_link_libraries(td_httplib INTERFACE ws2_32 crypt32)

add_library(test_support STATIC ${TD_TEST_SUPPORT_SOURCES})
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(test_support PUBLIC core gtest td_httplib)
td_test_code(test_support)

add_executable(unit_tests ${TD_WIN_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE platform test_support gtest_main gmock)
td_test_code(unit_tests)
target_compile_definitions(unit_tests PRIVATE TD_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
set_target_properties(unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Cases written for Linux's file system that cannot hold on Windows: paths made of bytes that are
# not UTF-8 (a Windows path is UTF-16), case-sensitive folders (Wine's case handling on Linux),
# and the settings file's plain token (Windows stores it protected: settings_win_test.cpp).
set(TD_WIN_SKIPPED_CASES
  StatusJson.FolderPathWithInvalidBytesBecomesReplacementCharacter
  PathText.RoundTripsUtf8AndRepairsTheRest
  NormaliseGameRoot.FlavourFolderBecomesItsInstall
  LastComponent.NamedLastPartOrEmpty
  FindGameDirs.Cases
  ChildIgnoringCase.*
  SavedFiles.FindsTheFoldersWineShowsTheGameInAnotherLetterCase
  InstallAddon.UsesTheFoldersTheGameAlreadyHasInAnotherLetterCase
  SettingsFile.SaveThenLoadRoundTripsAndDropsUnknownKeys
  # Wine 8.0 reports no change below the first level of a folder watched with its subtree, so the
  # real Windows watcher sees none of the game's writes there; its reading of the change records
  # is tested on its own (DirectoryChangeRecords).
  Watcher.*
  WatchingLoop.GameWriteIsUploadedOnceWhenItSettlesNotAtThePass
  WatchingLoop.BurstOfWritesToThreeAccountsGivesOneCycle
  WatchingLoop.AccountFolderCreatedAfterStartIsWatched
  WatchingLoop.GameFolderRemovedAndAddedAgainIsWatchedAgain
  # Hangs now and then under Wine 8 (seen in 1 of 2 to 6 runs in a row in one process, also with
  # the loop as it was before its retry wake); it passes every run on Linux. Left out until the
  # hang is found.
  WatchingLoop.ExtraCyclesLeaveThePassesAsTheyWere)
list(JOIN TD_WIN_SKIPPED_CASES ":" TD_WIN_SKIPPED_FILTER)

include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  TEST_FILTER "-${TD_WIN_SKIPPED_FILTER}:TrayWin.*"
  PROPERTIES TIMEOUT 120)
# The tray's cases all talk to the one notification area of Wine's desktop process, which answers
# them slowly while it starts and while another process talks to it (one case took 81 to 114 s,
# and once more than 120 s, beside the others run two at a time): they run in one process, alone.
add_test(NAME TrayWin COMMAND unit_tests --gtest_filter=TrayWin.*)
set_tests_properties(TrayWin PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)

# The stand-in WebView2 runtime (tests/windows/webview2_standin/PROTOCOL.md): a test-only DLL that
# the program tests under tests/windows/ copy beside the program as WebView2Loader.dll. Built with
# every window host build, into standin/ so nothing ever takes it for the real loader; it is never
# copied beside the program here, nor packaged. C against the SDK's own header, linked statically.
if(TD_HAS_WINDOW_HOST)
  file(GLOB TD_STANDIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/windows/webview2_standin/*.c)
  add_library(webview2_standin SHARED ${TD_STANDIN_SOURCES})
  set_target_properties(webview2_standin PROPERTIES
    PREFIX ""
    OUTPUT_NAME webview2_standin
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin
    C_STANDARD 11
    C_STANDARD_REQUIRED ON
    C_EXTENSIONS OFF)
  # The shim gives WebView2.h its "EventToken.h"; as system headers, the SDK's C definitions of
  # its interface IDs raise no warnings.
  target_include_directories(webview2_standin SYSTEM PRIVATE ${CMAKE_SOURCE_DIR}/cmake/webview2-shim
    ${TD_WEBVIEW2_SDK}/build/native/include)
  target_compile_definitions(webview2_standin PRIVATE _WIN32_WINNT=0x0A00)
  target_link_libraries(webview2_standin PRIVATE ws2_32 ole32 user32 uuid)
  target_link_options(webview2_standin PRIVATE -static -static-libgcc)
endif()
