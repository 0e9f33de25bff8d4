# An integrator's build on Linux: the library, header and zxd25.pc installed
# under a prefix, the C example compiled with what pkg-config says, then run
# over the driver double.
#   -DLIB=<libzxd25.so.x.y.z> -DHEADER=<zxd25.h> -DPC=<zxd25.pc> -DSOURCE=<example.c>
#   -DSTAGE=<empty folder> -DSIMDRIVER=<folder of the libftd2xx.so double>
#   [-DCC=<the build's C compiler>] [-DRUN=<emulator command, space-separated>]
if(NOT CC)
  set(CC cc)
endif()
separate_arguments(RUN UNIX_COMMAND "${RUN}")
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/lib/pkgconfig ${STAGE}/include)
get_filename_component(dir ${LIB} DIRECTORY)
file(GLOB libs ${dir}/libzxd25.so*)
file(COPY ${libs} DESTINATION ${STAGE}/lib)
file(COPY ${HEADER} DESTINATION ${STAGE}/include)
file(COPY ${PC} DESTINATION ${STAGE}/lib/pkgconfig)

set(ENV{PKG_CONFIG_PATH} ${STAGE}/lib/pkgconfig)
execute_process(COMMAND pkg-config --define-variable=prefix=${STAGE} --cflags --libs zxd25
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know zxd25")
endif()
message(STATUS "pkg-config --cflags --libs zxd25: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")

execute_process(COMMAND ${CC} -std=c99 -Wall -Wextra -Werror -pedantic ${SOURCE} ${flags} -o ${STAGE}/example
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example does not build with pkg-config's flags")
endif()

set(ENV{LD_LIBRARY_PATH} ${STAGE}/lib:${SIMDRIVER})
execute_process(COMMAND ${RUN} ${STAGE}/example OUTPUT_VARIABLE out RESULT_VARIABLE rc)
message(STATUS "${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "Type A card, UID 04 A1 B2 C3")
  message(FATAL_ERROR "the example did not read the card on reader 0 (exit code ${rc})")
endif()
