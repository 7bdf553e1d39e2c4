# The companion library's public headers as a host meets them: each compiles
# alone, as C and as C++, with every warning an error; every name they
# define (macros, types, functions) carries the library's prefix, so that
# none can collide with a host's own; and the functions they declare are
# exactly those of the export list.
# Usage: cmake -DCC=... -DCXX=... -DINCLUDE=dir -DEXPORTS=path -DSCRATCH=dir -P public_headers.cmake

set(headers quorvel_companion.h quorvel_dense.h quorvel_sparse.h)
file(MAKE_DIRECTORY "${SCRATCH}")
set(declared "")
foreach(header IN LISTS headers)
  file(WRITE "${SCRATCH}/${header}.c" "#include <${header}>\nint main(void) { return 0; }\n")
  foreach(compiler "${CC};-std=c99" "${CXX};-x;c++;-std=c++11")
    execute_process(COMMAND ${compiler} -Wall -Wextra -Wpedantic -Werror -fsyntax-only "-I${INCLUDE}"
                            "${SCRATCH}/${header}.c"
                    RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      string(REPLACE ";" " " shown "${compiler}")
      message(FATAL_ERROR "${header} does not compile alone with ${shown}:\n${errors}")
    endif()
  endforeach()

  # Declarations start a line; comment lines start with " *".
  file(READ "${INCLUDE}/${header}" text)
  string(REGEX MATCHALL "\n#define +[A-Za-z0-9_]+" macros "${text}")
  string(REGEX MATCHALL "\n(typedef struct|}) +[A-Za-z0-9_]+" types "${text}")
  string(REGEX MATCHALL "\nQUORVEL_SPARSE_API [^(;]*[ *][A-Za-z0-9_]+\\(" functions "${text}")
  foreach(found IN LISTS macros types functions)
    string(REGEX MATCH "[A-Za-z0-9_]+\\(?$" name "${found}")
    string(REGEX REPLACE "\\($" "" name "${name}")
    if(NOT name MATCHES "^(QUORVEL_|quorvel_)")
      message(FATAL_ERROR "${header} defines ${name}, which lacks the quorvel_ prefix")
    endif()
    if(found MATCHES "\\($")
      list(APPEND declared "${name}")
    endif()
  endforeach()
endforeach()

file(STRINGS "${EXPORTS}" exported)
list(SORT declared)
if(NOT declared STREQUAL exported)
  message(FATAL_ERROR "the headers declare other functions than the export list names\n"
                      "  declared: ${declared}\n  exported: ${exported}")
endif()
message(STATUS "${headers} stand alone and declare the ${EXPORTS} names, all prefixed")
