# Card typer core: settings, card-code rendering, keystroke typing, polling thread,
# and the stand-in for the maker's other reader library.

add_library(typer_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SettingsIni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyTyper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readthread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardCodeHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReaderOpen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReaderSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserWindow.cpp
)
target_include_directories(typer_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
find_package(Threads REQUIRED)
target_link_libraries(typer_core PUBLIC Threads::Threads)
zx_defaults(typer_core)

# Test double of the maker's ZX-x12 library: one simulated reader with scripted cards.
add_library(sim_zxx12 STATIC ${PROJECT_SOURCE_DIR}/sim/zxx12/SimZxx12.cpp)
target_include_directories(sim_zxx12 PUBLIC ${PROJECT_SOURCE_DIR}/sim/zxx12)
target_link_libraries(sim_zxx12 PUBLIC typer_core)
zx_defaults(sim_zxx12)

# The typer's calls into our reader library: ZXD25.dll on Windows, the same
# exports built natively (over the simulator) for the end-to-end tests.
add_library(typer_zxd25 STATIC ${CMAKE_CURRENT_LIST_DIR}/ReaderLibsZxd25.cpp)
target_include_directories(typer_zxd25 PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  target_link_libraries(typer_zxd25 PUBLIC ZXD25)
  target_include_directories(typer_zxd25 PUBLIC ${PROJECT_SOURCE_DIR}/reader)
else()
  target_link_libraries(typer_zxd25 PUBLIC zx_reader)
endif()
zx_defaults(typer_zxd25)

if(WIN32)
  # Stand-in for the maker's ZX-x12 library: the same calls, no reader behind them.
  add_library(zxx12_standin SHARED ${CMAKE_CURRENT_LIST_DIR}/ZXx12/ZXx12.cpp ${CMAKE_CURRENT_LIST_DIR}/ZXx12/ZXx12.def)
  set_target_properties(zxx12_standin PROPERTIES OUTPUT_NAME ZXx12 PREFIX "")
  zx_defaults(zxx12_standin)
  # The installer tells ours from the maker's by this resource: it replaces and
  # removes only ours.
  zx_version_resource(zxx12_standin FILENAME ZXx12.dll
    DESCRIPTION "ZX-x12 stand-in, serves no reader (replace it with the maker's ZXx12.dll)")
  add_test(NAME zxx12_standin_exports
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:zxx12_standin>
            -DEXPORTS=${CMAKE_CURRENT_LIST_DIR}/ZXx12/ZXx12_exports.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeTable.cmake)

  # The typer imports ZXx12.dll under prefixed names (they clash with ZXD25's).
  zx_import_library(zxx12_import DEF ${CMAKE_CURRENT_LIST_DIR}/ZXx12/ZXx12_import.def DLL ZXx12.dll)
  # The DLL lands beside the programs that import it.
  add_dependencies(zxx12_import zxx12_standin)

  add_library(typer_core_win STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Settings_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyTyper_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/readthread_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderLibs_win.cpp
  )
  target_link_libraries(typer_core_win PUBLIC typer_core zxx12_import)
  zx_defaults(typer_core_win)
  target_link_libraries(typer_core_win PUBLIC typer_zxd25)

  # A program that imports every ZXx12 call, for the import-table check.
  add_executable(typer_zxx12_probe ${CMAKE_CURRENT_LIST_DIR}/tests/readthread_zxx12_probe.cpp)
  target_link_libraries(typer_zxx12_probe PRIVATE typer_core_win)
  zx_defaults(typer_zxx12_probe)
  add_test(NAME typer_zxx12_import_table
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:typer_zxx12_probe>
            -DDLL=ZXx12.dll -DEXPECT=${CMAKE_CURRENT_LIST_DIR}/ZXx12/ZXx12_exports.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeTable.cmake)
endif()

zx_add_test(typer_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cardcode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/keytyper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/readthread_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cardcode_handler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/reader_session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/tray_icon_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/startup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/userwindow_test.cpp
  LIBS typer_core sim_zxx12)
# The settings test checks the sites guide's table of keys against the settings table.
if(TARGET typer_core_tests)
  set(zx_sites_md ${PROJECT_SOURCE_DIR}/docs/sites.md)
  if(WIN32)
    set(zx_sites_md Z:${zx_sites_md})
  endif()
  target_compile_definitions(typer_core_tests PRIVATE ZX_SITES_MD="${zx_sites_md}")
endif()
zx_fuzz_replay(settings_ini_fuzz LIBS typer_core)

if(NOT WIN32)
  zx_add_test(typer_e2e_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/readthread_e2e_test.cpp
    LIBS typer_core typer_zxd25 zx_sim)
endif()

if(WIN32)
  zx_add_test(typer_win_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/settings_win_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/readthread_win_test.cpp
    LIBS typer_core_win sim_zxx12)
endif()

if(ZX_WIN64)
  # Real key injection into a focused edit window: needs a display, so it runs
  # under a virtual X server.
  add_executable(typer_inject_test ${CMAKE_CURRENT_LIST_DIR}/tests/keytyper_win_test.cpp)
  target_link_libraries(typer_inject_test PRIVATE typer_core_win GTest::gtest_main)
  zx_defaults(typer_inject_test)
  add_test(NAME typer_inject_test
    COMMAND ${ZX_WINE_DISPLAY_RUN} $<TARGET_FILE:typer_inject_test> --gtest_brief=1)
  set_tests_properties(typer_inject_test PROPERTIES LABELS "wine;display" TIMEOUT 120 RESOURCE_LOCK display)

  # The same under the French, Russian and US X keyboard layouts, with Caps Lock
  # off and on, each on a display and in a Wine prefix of the test's own.
  add_executable(typer_layout_test ${CMAKE_CURRENT_LIST_DIR}/tests/keytyper_layout_win_test.cpp)
  target_link_libraries(typer_layout_test PRIVATE typer_core_win GTest::gtest_main)
  zx_defaults(typer_layout_test)
  add_test(NAME typer_layout_test
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-xkb-run.sh ${CMAKE_BINARY_DIR}/wineprefix-xkb fr,ru,us
            $<TARGET_FILE:typer_layout_test> --gtest_brief=1)
  set_tests_properties(typer_layout_test PROPERTIES LABELS "wine;display" TIMEOUT 600)
endif()
