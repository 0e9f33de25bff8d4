# Card typer core: settings, card-code rendering, keystroke typing, polling thread,
# and the stand-in for the maker's other reader library.

option(ZX_TYPER_ZXD25_ADAPTER "Build the typer's adapter to the ZXD25 reader library exports" OFF)

add_library(typer_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SettingsIni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyTyper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readthread.cpp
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

if(WIN32)
  add_library(typer_core_win STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Settings_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyTyper_win.cpp
  )
  target_link_libraries(typer_core_win PUBLIC typer_core)
  zx_defaults(typer_core_win)
endif()

zx_add_test(typer_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cardcode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/keytyper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/readthread_test.cpp
  LIBS typer_core sim_zxx12)

if(WIN32)
  zx_add_test(typer_win_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/settings_win_test.cpp
    LIBS typer_core_win)
endif()

if(ZX_WIN64)
  # Real key injection into a focused edit window: needs a display, so it runs
  # under a virtual X server.
  add_executable(typer_inject_test ${CMAKE_CURRENT_LIST_DIR}/tests/keytyper_win_test.cpp)
  target_link_libraries(typer_inject_test PRIVATE typer_core_win GTest::gtest_main)
  zx_defaults(typer_inject_test)
  add_test(NAME typer_inject_test
    COMMAND xvfb-run -a ${ZX_WINE_RUN} $<TARGET_FILE:typer_inject_test> --gtest_brief=1)
  set_tests_properties(typer_inject_test PROPERTIES LABELS "wine;display" TIMEOUT 120)
endif()
