# Card typer core: settings, card-code rendering, keystroke typing, polling thread,
# and the stand-in for the maker's other reader library.

option(ZX_TYPER_ZXD25_ADAPTER "Build the typer's adapter to the ZXD25 reader library exports" OFF)

add_library(typer_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SettingsIni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardCode.cpp
)
target_include_directories(typer_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
zx_defaults(typer_core)

if(WIN32)
  add_library(typer_core_win STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Settings_win.cpp
  )
  target_link_libraries(typer_core_win PUBLIC typer_core)
  zx_defaults(typer_core_win)
endif()

zx_add_test(typer_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/cardcode_test.cpp
  LIBS typer_core)

if(WIN32)
  zx_add_test(typer_win_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/settings_win_test.cpp
    LIBS typer_core_win)
endif()
