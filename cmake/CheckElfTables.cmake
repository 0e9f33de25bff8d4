# Checks a Linux shared library's dynamic tables.
#   -DFILE=<so> -DNM=<nm> -DREADELF=<readelf>
#   -DEXPORTS=<list>: the library defines exactly these dynamic symbols
#   -DSONAME=<name>: its SONAME
# It must not name libftd2xx among the libraries it needs: the driver is
# loaded at run time, so a machine without it can still load ours.
# The names without their versions; the version nodes themselves (absolute
# symbols) are no exports.
execute_process(COMMAND ${NM} -D --defined-only --without-symbol-versions ${FILE}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${FILE}")
endif()
string(REPLACE "\n" ";" lines "${dump}")
set(actual "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$" AND NOT CMAKE_MATCH_1 STREQUAL "A")
    list(APPEND actual "${CMAKE_MATCH_2}")
  endif()
endforeach()
file(STRINGS ${EXPORTS} expected REGEX "^[A-Za-z_]")
list(SORT expected)
list(SORT actual)
if(NOT "${expected}" STREQUAL "${actual}")
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "${FILE}: exports differ\n  missing: ${missing}\n  unexpected: ${extra}")
endif()
list(LENGTH actual n)
message(STATUS "${FILE}: ${n} exports as expected")

execute_process(COMMAND ${READELF} -d ${FILE} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${FILE}")
endif()
if(NOT dyn MATCHES "Library soname: \\[${SONAME}\\]")
  message(FATAL_ERROR "${FILE}: SONAME is not ${SONAME}")
endif()
if(dyn MATCHES "Shared library: \\[libftd2xx")
  message(FATAL_ERROR "${FILE}: links libftd2xx at build time")
endif()
message(STATUS "${FILE}: SONAME ${SONAME}, driver not linked")
