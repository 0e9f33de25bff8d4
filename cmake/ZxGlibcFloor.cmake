# Linux release builds: the shipped files (libzxd25.so, zxd25-tool, the
# libftd2xx.so double of testing/) load on glibc 2.17 and later (RHEL 7,
# Debian 8) on x86-64 and arm64, the first glibc of arm64; on armhf on the
# first of its own, 2.4. Newer glibc functions are bound to their old versions: those
# our code calls by zx_glibc_floor.h, those of the C++ runtime, which is linked
# in, by wrappers (zx_glibc_floor.c); a program starts through the old
# __libc_start_main (zx_libc_start_main.c). The unwinder stays the system's
# libgcc_s.so.1: a static one would call _dl_find_object (glibc 2.35).
# Debug, sanitizer and fuzz builds are left as they are.
# packaging/tests/linux_elf_versions.sh checks the outcome.
set(ZX_GLIBC_FLOOR OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|aarch64|armv7l)$"
   AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ZX_SANITIZE AND NOT ZX_FUZZ)
  set(ZX_GLIBC_FLOOR ON)
endif()

# zx_glibc_floor(<target>...): compiled and linked for the old glibc. Static
# libraries only take the header; programs and shared libraries are linked.
function(zx_glibc_floor)
  if(NOT ZX_GLIBC_FLOOR)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/tools/glibc-floor/zx_glibc_floor.h>")
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY)$")
      # Unused sections go, and with them most of the C++ runtime's calls.
      target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--gc-sections
        -Wl,--wrap=__libc_single_threaded,--wrap=pthread_once,--wrap=stat,--wrap=fstat64)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/glibc-floor/zx_glibc_floor.c)
      # Where the old versions live before glibc 2.34.
      target_link_libraries(${target} PRIVATE
        "-Wl,--push-state,--no-as-needed" "-l:libdl.so.2" "-l:libpthread.so.0" "-Wl,--pop-state")
      if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
        # And clock_gettime in librt.so.1 (zx_glibc_floor.c).
        target_link_options(${target} PRIVATE -Wl,--wrap=stat64,--wrap=clock_gettime)
        target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" "-l:librt.so.1" "-Wl,--pop-state")
      endif()
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/glibc-floor/zx_libc_start_main.c)
      target_link_options(${target} PRIVATE -Wl,--wrap=__libc_start_main)
    endif()
  endforeach()
endfunction()
