# Shared build rules: warnings, static Windows runtime, test registration.

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZX_WIN64 ON)
  else()
    set(ZX_WIN32 ON)
  endif()
  # A plain Windows has no MinGW runtime DLLs: link them in.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
endif()

# Reproducible: no clone's own path in the objects (debug information,
# __FILE__); the link time comes from SOURCE_DATE_EPOCH (the Makefile sets the
# commit's), which ld writes into every PE file.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>)

# Test programs run natively and, for the 64-bit build, under Wine. The 32-bit
# build runs the programs that ship, in the 32-bit runner (win32-runner.sh);
# its unit tests are the same sources as the native and 64-bit ones.
if(ZX_WIN32)
  set(ZX_RUN_TESTS OFF)
else()
  set(ZX_RUN_TESTS ON)
endif()

if(ZX_WIN64)
  set(ZX_WINE_RUN ${PROJECT_SOURCE_DIR}/tools/runners/wine-run.sh)
  # For programs that open windows: needs a display, see the script.
  set(ZX_WINE_DISPLAY_RUN ${PROJECT_SOURCE_DIR}/tools/runners/wine-display-run.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZX_WINE_RUN})
endif()
if(ZX_WIN32)
  set(ZX_WINE_RUN ${PROJECT_SOURCE_DIR}/tools/runners/win32-run.sh)
  set(ZX_WINE_DISPLAY_RUN ${PROJECT_SOURCE_DIR}/tools/runners/win32-display-run.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZX_WINE_RUN})
endif()

# One version number for every binary and package: project(VERSION) above.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zx_version.h.in ${CMAKE_BINARY_DIR}/generated/zx_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)

option(ZX_SANITIZE "Build native code with AddressSanitizer and UBSan" OFF)
# make fuzz: a clang build in which every library is instrumented for
# libFuzzer and the sanitizers; tools/CMakeLists.txt adds the fuzz targets.
option(ZX_FUZZ "Build the fuzz targets (clang, libFuzzer)" OFF)
if(ZX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Hardened binaries, everywhere the build makes them (the test
# shipped_hardening checks the shipped ones): a stack protector and fortified
# string calls; on Windows the image may move (ASLR, with its relocations) and
# its data does not run; on Linux relocations are read-only after start, every
# symbol is bound at load, programs are PIE and the stack does not run.
# The fuzz build has its sanitizers instead. Fortified calls need optimisation
# and would hide faults from AddressSanitizer: none in Debug or sanitize builds.
option(ZX_HARDEN "Stack protector, fortified string calls and hardened link flags" ON)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT ZX_SANITIZE AND NOT ZX_FUZZ)
  set(ZX_FORTIFY ON)
else()
  set(ZX_FORTIFY OFF)
endif()
if(ZX_HARDEN AND NOT ZX_FUZZ)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
  if(ZX_FORTIFY)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  if(WIN32)
    # The flag at link time brings libssp (its __stack_chk_* and *_chk), which
    # -static above takes from libssp.a: no libssp-0.dll at run time.
    add_link_options(-fstack-protector-strong LINKER:--dynamicbase,--nxcompat,--enable-reloc-section)
    if(ZX_WIN64)
      add_link_options(LINKER:--high-entropy-va)
    endif()
  else()
    add_link_options(LINKER:-z,relro,-z,now,-z,noexecstack)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
endif()

function(zx_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 flags libstdc++'s own vector comparisons (a known false positive).
    target_compile_options(${target} PRIVATE -Wno-stringop-overread)
  endif()
  if(ZX_SANITIZE AND NOT WIN32)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# zx_add_test(name SOURCES ... [LIBS ...]): a GoogleTest program registered with CTest.
# Its area label comes from its folder (zx_label_areas below), like every test's.
function(zx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ZX_RUN_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  zx_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  if(WIN32)
    set_property(TEST ${name} APPEND PROPERTY LABELS wine)
  endif()
endfunction()

# zx_fuzz_replay(name LIBS ...): the fuzz target tools/fuzz/<name>.cpp built
# plainly, without libFuzzer, with a main that replays its seeds in
# tools/fuzz/corpus/<name>/, as a native test: a target that no longer builds,
# or a seed that now fails, fails the tests. Declared beside the code it
# exercises, so that it carries that area's label.
function(zx_fuzz_replay name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  if(ZX_FUZZ OR WIN32 OR NOT ZX_RUN_TESTS)
    return()
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/tools/fuzz)
  add_executable(${name}_replay ${dir}/${name}.cpp ${dir}/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  zx_defaults(${name}_replay)
  add_test(NAME ${name}_seeds COMMAND ${name}_replay ${dir}/corpus/${name})
endfunction()

# zx_import_library(target DEF <file> DLL <name> [STDCALL] [DELAY]): an INTERFACE
# library that links DLL at load time through an import library made from our
# own .def. STDCALL: the .def names carry @n; the 32-bit import library maps
# them to the DLL's plain names (--kill-at) and the 64-bit one drops them.
# DELAY: the DLL is loaded at the first call into it instead (delay-load).
# The import library's path is the target's ZX_IMPORT_LIBRARY property.
function(zx_import_library target)
  cmake_parse_arguments(I "STDCALL;DELAY" "DEF;DLL" "" ${ARGN})
  set(def ${I_DEF})
  set(extra "")
  set(kind -l)
  if(I_DELAY)
    set(kind -y)
  endif()
  if(I_STDCALL)
    file(READ ${I_DEF} text)
    if(ZX_WIN64)
      string(REGEX REPLACE "@[0-9]+" "" text "${text}")
    else()
      set(extra --kill-at)
    endif()
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(WRITE ${def} "${text}")
  endif()
  set(implib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/lib${target}.a)
  # dlltool names its symbols after the path given: a relative one keeps the
  # clone's path out of the programs' symbol tables.
  add_custom_command(OUTPUT ${implib}
    COMMAND ${CMAKE_DLLTOOL} -d ${def} -D ${I_DLL} ${kind} lib${target}.a ${extra}
    WORKING_DIRECTORY ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}
    DEPENDS ${I_DEF}
    COMMENT "Import library for ${I_DLL}")
  add_custom_target(${target}_implib DEPENDS ${implib})
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${implib})
  set_target_properties(${target} PROPERTIES ZX_IMPORT_LIBRARY ${implib})
  if(I_DELAY AND ZX_WIN32)
    # The 32-bit ld drops an import stub's code when only __imp_<name> is
    # used (a dllimport call), though a delay-load's address slot starts out
    # pointing there: each stub is asked for by name, so it stays.
    file(STRINGS ${I_DEF} names REGEX "^[A-Za-z_][A-Za-z0-9_]*(@[0-9]+)?$")
    foreach(name IN LISTS names)
      target_link_options(${target} INTERFACE "LINKER:--undefined=_${name}")
    endforeach()
  endif()
  add_dependencies(${target} ${target}_implib)
endfunction()

# Every test carries the label of its area, the top folder it is declared in
# (reader, typer, corrector, forms, sim, bindings, packaging; the tests of
# tools/ and cmake/ are the 32-bit runner's: runner), whether zx_add_test or
# add_test made it:
# `make check AREA=typer` runs `ctest -L '^typer$'`. Set once, when every
# folder has been read, so a new test needs nothing of its own.
function(zx_label_areas)
  get_property(tops DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(top IN LISTS tops)
    file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR} ${top})
    if(area MATCHES "^\\.\\.")
      continue()  # GoogleTest's own sources, outside the tree
    endif()
    if(area MATCHES "^(tools|cmake)$")
      set(area runner)
    endif()
    set(dirs ${top})
    while(dirs)
      list(POP_FRONT dirs dir)
      set_property(DIRECTORY ${dir} APPEND PROPERTY LABELS ${area})
      get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
      list(APPEND dirs ${subs})
    endwhile()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zx_label_areas)
