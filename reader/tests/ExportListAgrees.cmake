# The export list (the one source of the library's exported names) against
# what is written by hand beside it, and what the build made from it:
#   -DLIST=<tests/zxd25_exports.txt> -DHEADER=<zxd25.h> -DDEF=<the generated ZXD25.def>
#   -DROOT=<source tree>: texts that give the number of exports must give the list's
# Every difference is reported, then the check fails once.

cmake_minimum_required(VERSION 3.25)

set(problems "")
macro(problem text)
  string(APPEND problems "\n  ${text}")
endmacro()

function(missing_from have want out)
  set(result ${want})
  if(have)
    list(REMOVE_ITEM result ${have})
  endif()
  list(JOIN result " " result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The list: one name a line; lines that start otherwise are comments.
file(STRINGS ${LIST} names REGEX "^[A-Za-z_]")
list(LENGTH names count)
set(seen "")
foreach(name IN LISTS names)
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    problem("${LIST}: \"${name}\" is not a C name")
  elseif(name IN_LIST seen)
    problem("${LIST}: ${name} is listed twice")
  endif()
  list(APPEND seen ${name})
endforeach()

# The header: every export is declared as `uint16_t ZXD25_CALL Name(`.
file(READ ${HEADER} header)
string(REGEX MATCHALL "ZXD25_CALL[ \t\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\(" decls "${header}")
set(declared "")
foreach(decl IN LISTS decls)
  string(REGEX REPLACE "ZXD25_CALL[ \t\n]+([A-Za-z0-9_]+).*" "\\1" name "${decl}")
  list(APPEND declared ${name})
endforeach()
missing_from("${declared}" "${names}" undeclared)
missing_from("${names}" "${declared}" unlisted)
if(undeclared)
  problem("listed but not declared in zxd25.h: ${undeclared}")
endif()
if(unlisted)
  problem("declared in zxd25.h but not listed: ${unlisted} (add them to ${LIST})")
endif()

# The .def the DLL links with: exactly the list, in its order.
file(STRINGS ${DEF} def_lines)
list(POP_FRONT def_lines library exports_line)
if(NOT library STREQUAL "LIBRARY ZXD25.dll" OR NOT exports_line STREQUAL "EXPORTS")
  problem("${DEF}: does not start with LIBRARY ZXD25.dll and EXPORTS")
endif()
if(NOT "${def_lines}" STREQUAL "${names}")
  missing_from("${def_lines}" "${names}" not_in_def)
  missing_from("${names}" "${def_lines}" only_in_def)
  if(not_in_def)
    problem("${DEF} lacks: ${not_in_def}")
  endif()
  if(only_in_def)
    problem("${DEF} has names the list lacks: ${only_in_def}")
  endif()
  if(NOT not_in_def AND NOT only_in_def)
    problem("${DEF} lists the names in another order than the list")
  endif()
endif()

# Texts that give the number ("all 59 exports", "the 59 functions", "59
# names"): each must give the list's count. Sentences that count something
# else are better reworded than numbered.
find_package(Git QUIET)
set(texts "")
if(GIT_FOUND AND EXISTS ${ROOT}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} ls-files WORKING_DIRECTORY ${ROOT}
    OUTPUT_VARIABLE tracked RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" tracked "${tracked}")
    foreach(f IN LISTS tracked)
      if(f MATCHES "\\.(md|txt|py|cs|pas|sh|nsi|h|c|cpp|in)$" AND EXISTS ${ROOT}/${f})
        list(APPEND texts ${f})
      endif()
    endforeach()
  endif()
endif()
if(NOT texts)
  file(GLOB_RECURSE texts RELATIVE ${ROOT} ${ROOT}/*.md ${ROOT}/*.txt ${ROOT}/*.py ${ROOT}/*.cs
       ${ROOT}/*.pas ${ROOT}/*.sh ${ROOT}/*.nsi ${ROOT}/*.h ${ROOT}/*.c ${ROOT}/*.cpp ${ROOT}/*.in)
  list(FILTER texts EXCLUDE REGEX "^(build|dist)/")
endif()
set(number_re "([0-9]+) ([A-Za-z]+ )?([A-Za-z]+ )?(functions|exports|names)")
set(counted 0)
foreach(f IN LISTS texts)
  file(STRINGS ${ROOT}/${f} lines REGEX "(^|[^0-9A-Za-z_.])${number_re}([^A-Za-z]|$)")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "(^|[^0-9A-Za-z_.])${number_re}([^A-Za-z]|$)" hits "${line}")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "^[^0-9]*([0-9]+) .*" "\\1" n "${hit}")
      math(EXPR counted "${counted} + 1")
      if(NOT n EQUAL count)
        string(STRIP "${line}" line)
        problem("${f}: says ${n}, the list holds ${count}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "The export list, zxd25.h, ZXD25.def and the texts disagree:${problems}\n"
    "See docs/EXPORT_CHECKLIST.md. The .def and the .so's symbol list are made from the list"
    " when CMake configures (editing the list re-runs it).")
endif()
message(STATUS "${count} exports: the list, zxd25.h and ZXD25.def agree; ${counted} counts in texts say ${count}")
