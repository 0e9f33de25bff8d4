# Localization: engine, resource strings, language file. The component model
# it translates is the form layer's (forms/).

set(lc_dir ${CMAKE_CURRENT_SOURCE_DIR})

if(WIN32)
  set(lc_platform_sources ${lc_dir}/LcUnitXE_win.cpp ${lc_dir}/ResStrings_win.cpp)
else()
  set(lc_platform_sources ${lc_dir}/LcUnitXE_native.cpp ${lc_dir}/ResStrings_native.cpp)
endif()
add_library(zx_lc STATIC
  ${lc_dir}/LcUnitXE.cpp
 
  ${lc_dir}/PeResources.cpp
  ${lc_dir}/ResStrings.cpp
  ${lc_platform_sources})
target_link_libraries(zx_lc PUBLIC zx_forms)
target_include_directories(zx_lc PUBLIC ${lc_dir})
zx_defaults(zx_lc)

if(WIN32)
  enable_language(RC)
  # The program's string table: link this object library into the program.
  add_library(zx_resstrings_rc OBJECT ${lc_dir}/ResStrings.rc)
endif()

# ---- Language files, made by the builder from the translation sources.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZX_LCBUILD ${PROJECT_SOURCE_DIR}/tools/lcbuild/lcbuild.py)
find_program(ZX_LC_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(ZX_LC_CC x86_64-w64-mingw32-gcc REQUIRED)

# zx_language_file(<out> SOURCES ... [OPTIONS ...])
function(zx_language_file out)
  cmake_parse_arguments(L "" "" "SOURCES;OPTIONS" ${ARGN})
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${ZX_LCBUILD} --out ${out} --windres ${ZX_LC_WINDRES} --cc ${ZX_LC_CC}
            ${L_OPTIONS} ${L_SOURCES}
    DEPENDS ${ZX_LCBUILD} ${L_SOURCES}
    COMMENT "Language file ${out}"
    VERBATIM)
endfunction()

set(lc_langs ${lc_dir}/lang/en.txt ${lc_dir}/lang/ru.txt ${lc_dir}/lang/de.txt)
set(ZX_KWG40_LC3 ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KWG40.lc3 CACHE FILEPATH "Language file of the card typer" FORCE)
zx_language_file(${ZX_KWG40_LC3} SOURCES ${lc_langs})
add_custom_target(kwg40_lc3 ALL DEPENDS ${ZX_KWG40_LC3})

# ---- Tests, on files made by the builder.

if(ZX_RUN_TESTS)
  set(fix ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/lc_fixtures)
  file(MAKE_DIRECTORY ${fix})
  set(t ${lc_dir}/tests)
  zx_language_file(${fix}/kwg40_lead.lc3 SOURCES ${lc_langs} OPTIONS --opts 1)
  zx_language_file(${fix}/dup.lc3 SOURCES ${t}/lc_fix_dup_a.txt ${t}/lc_fix_dup_b.txt)
  zx_language_file(${fix}/edge.lc3 SOURCES ${t}/lc_fix_edge_en.txt ${t}/lc_fix_edge_ru.txt)
  zx_language_file(${fix}/damaged.lc3 SOURCES ${t}/lc_fix_damaged.txt)
  add_custom_target(lc_fixtures DEPENDS
    ${fix}/kwg40_lead.lc3 ${fix}/dup.lc3 ${fix}/edge.lc3 ${fix}/damaged.lc3 ${ZX_KWG40_LC3})

  if(WIN32)
    # Wine sees the build tree through drive Z:.
    set(lc_fix_path "Z:${fix}")
  else()
    set(lc_fix_path "${fix}")
  endif()

  zx_add_test(lc_tests
    SOURCES ${t}/peres_test.cpp ${t}/lc_engine_test.cpp ${t}/lc_translate_test.cpp
    LIBS zx_lc)
  zx_fuzz_replay(lc_reader_fuzz LIBS zx_lc)
  if(TARGET lc_tests)
    target_compile_definitions(lc_tests PRIVATE LC_FIXTURES="${lc_fix_path}")
    target_include_directories(lc_tests PRIVATE ${t})
    add_dependencies(lc_tests lc_fixtures)
    if(WIN32)
      target_link_libraries(lc_tests PRIVATE zx_resstrings_rc)  # the built-in texts
    endif()
  endif()

  if(WIN32 AND TARGET lc_tests)
    # The real redirection: code patching, the string table, LoadLibraryExW.
    zx_add_test(lc_win_tests SOURCES ${t}/lc_win_test.cpp LIBS zx_lc zx_resstrings_rc)
    target_compile_definitions(lc_win_tests PRIVATE LC_FIXTURES="${lc_fix_path}")
    add_dependencies(lc_win_tests lc_fixtures)

    # Real windows need a display: a virtual X server.
    add_executable(components_win_tests ${t}/components_win_test.cpp)
    target_link_libraries(components_win_tests PRIVATE zx_lc zx_forms_win GTest::gtest_main)
    target_compile_definitions(components_win_tests PRIVATE LC_FIXTURES="${lc_fix_path}")
    add_dependencies(components_win_tests lc_fixtures)
    zx_defaults(components_win_tests)
    add_test(NAME components_win_tests
      COMMAND ${ZX_WINE_DISPLAY_RUN} $<TARGET_FILE:components_win_tests> --gtest_brief=1)
    set_tests_properties(components_win_tests PROPERTIES LABELS "wine;display" TIMEOUT 120 RESOURCE_LOCK display)
  endif()
endif()
