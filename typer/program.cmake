# The card typer program KWG40.exe: its three forms (models, platform-free and
# tested natively) and the Windows program around them.

add_library(typer_forms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/About.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsForm.cpp)
target_include_directories(typer_forms PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(typer_forms PUBLIC zx_lc typer_core zx_verinf)
zx_defaults(typer_forms)

if(ZX_RUN_TESTS)
  zx_add_test(typer_forms_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/typer_forms_test.cpp
    LIBS typer_forms)
  if(TARGET typer_forms_tests)
    if(WIN32)
      target_compile_definitions(typer_forms_tests PRIVATE KWG40_LC3="Z:${ZX_KWG40_LC3}")
      target_link_libraries(typer_forms_tests PRIVATE zx_resstrings_rc)
    else()
      target_compile_definitions(typer_forms_tests PRIVATE KWG40_LC3="${ZX_KWG40_LC3}")
    endif()
    add_dependencies(typer_forms_tests kwg40_lc3)
  endif()
endif()

if(ZX_WIN64)
  add_executable(KWG40 WIN32
    ${CMAKE_CURRENT_LIST_DIR}/KWG40.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Main_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Startup_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserWindow_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/About_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/res/KWG40.rc)
  target_include_directories(KWG40 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/res)
  target_link_libraries(KWG40 PRIVATE typer_forms typer_core_win zx_forms_win ${ZX_COMCTL32_DELAY} zx_resstrings_rc
                                      zx_forms_manifest zx_verinf_w shell32 dwmapi_delay zx_system_dlls)
  target_link_options(KWG40 PRIVATE -municode)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/res/KWG40.rc PROPERTIES OBJECT_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/res/KWG40.ico;${CMAKE_CURRENT_LIST_DIR}/res/KWG40warn.ico")
  add_dependencies(KWG40 kwg40_lc3 zxx12_standin)
  zx_defaults(KWG40)
  add_test(NAME kwg40_load_time_dlls
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DFILE=$<TARGET_FILE:KWG40>
            -DALLOWED=${PROJECT_SOURCE_DIR}/reader/system-dlls/load_time.txt
            -P ${PROJECT_SOURCE_DIR}/corrector/tests/CheckDlls.cmake)
endif()

if(ZX_WIN64)
  # The session library as a test puts it in Wine's system folder for the
  # typer alone: its sessions can be locked. In bin/doubles/, away from the programs.
  add_library(wtsapi32_double SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/wtsapi32_double.cpp)
  set_target_properties(wtsapi32_double PROPERTIES OUTPUT_NAME wtsapi32 PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/doubles
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/doubles)
  zx_defaults(wtsapi32_double)

  # The real program as a black box under Wine, over the simulated reader.
  add_executable(kwg40_win_tests ${CMAKE_CURRENT_LIST_DIR}/tests/kwg40_win_test.cpp)
  target_link_libraries(kwg40_win_tests PRIVATE GTest::gtest_main shell32)
  add_dependencies(kwg40_win_tests KWG40 ftd2xx_double ZXD25 zxx12_standin kwg40_lc3 planted_dlls wtsapi32_double)
  zx_defaults(kwg40_win_tests)
  add_test(NAME kwg40_win_tests COMMAND ${ZX_WINE_DISPLAY_RUN} $<TARGET_FILE:kwg40_win_tests> --gtest_brief=1)
  set_tests_properties(kwg40_win_tests PROPERTIES LABELS "wine;display" TIMEOUT 1200 RESOURCE_LOCK display)
endif()

if(ZX_WIN64)
  # make demo: a window of ours that the typer types into (never shipped).
  add_executable(kwg40-demo ${CMAKE_CURRENT_LIST_DIR}/demo/kwg40_demo.cpp)
  target_link_options(kwg40-demo PRIVATE -municode)
  target_link_libraries(kwg40-demo PRIVATE gdi32)
  add_dependencies(kwg40-demo KWG40 ftd2xx_double ZXD25 zxx12_standin kwg40_lc3)
  zx_defaults(kwg40-demo)
endif()

if(ZX_WIN64)
  zx_add_test(verinf_win_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/verinf_win_test.cpp
              LIBS zx_verinf_w zx_verinf_a)
  add_dependencies(verinf_win_tests KWG40 kwg40_lc3)
endif()
