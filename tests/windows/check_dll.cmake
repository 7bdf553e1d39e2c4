# Reads Quorvel.dll's export directory and import table back with the
# toolchain's objdump: the directory names Quorvel.dll, has ordinal base 1 and
# exactly the exported names at ordinals 1 to 8 in byte order; the module
# imports only from the system's own DLLs.
# Usage: cmake -DOBJDUMP=... -DDLL=... -DEXPORTS=... [-DNAME=QuorvelSparse.dll] -P check_dll.cmake
# (NAME, the name the export directory must give, is Quorvel.dll unless set.)
if(NOT DEFINED NAME)
  set(NAME Quorvel.dll)
endif()
string(REPLACE "." "\\." name_pattern "${NAME}")

execute_process(COMMAND ${OBJDUMP} -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed")
endif()

if(NOT dump MATCHES "\nName[ \t]+[0-9a-f]+ ${name_pattern}\n")
  message(FATAL_ERROR "the export directory does not name ${NAME}")
endif()
if(NOT dump MATCHES "\nOrdinal Base[ \t]+1\n")
  message(FATAL_ERROR "the ordinal base is not 1")
endif()

# The address table holds one entry per ordinal; the name table pairs each
# name with its ordinal less the base: "[   0] chua_like_norm".
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" ordinals "${dump}")
list(LENGTH ordinals ordinal_count)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)" _ "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9]+" entries "${CMAKE_MATCH_1}")
set(found "")
set(expected_index 0)
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\[ *([0-9]+)\\] ([A-Za-z_0-9]+)" _ "${entry}")
  if(NOT CMAKE_MATCH_1 EQUAL expected_index)
    math(EXPR ordinal "${CMAKE_MATCH_1} + 1")
    message(FATAL_ERROR "${CMAKE_MATCH_2} is at ordinal ${ordinal}, out of byte order")
  endif()
  list(APPEND found ${CMAKE_MATCH_2})
  math(EXPR expected_index "${expected_index} + 1")
endforeach()
list(LENGTH found name_count)
if(NOT ordinal_count EQUAL name_count)
  message(FATAL_ERROR "${ordinal_count} ordinals for ${name_count} names")
endif()
file(STRINGS "${EXPORTS}" expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports differ from the export list\n  exported: ${found}\n  expected: ${expected}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" import)
  if(NOT import MATCHES "^(kernel32|msvcrt|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${NAME} imports ${import}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "${NAME} exports ${found} and imports ${imports}")
