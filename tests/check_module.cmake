# Reads the built module back: its soname must be the one given, its dynamic
# symbols exactly the names in the export list (each starting with PREFIX,
# if given), it may need nothing but the C library, and nothing in it may
# keep it loaded after dlclose.
# Usage: cmake -DMODULE=path -DEXPORTS=path -DSONAME=name [-DPREFIX=text] -P check_module.cmake

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(STRINGS "${EXPORTS}" expected)
foreach(name IN LISTS expected)
  string(FIND "${name}" "${PREFIX}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "the export ${name} does not start with ${PREFIX}")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake")
exported_names("${MODULE}" names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ from the export list\n  exported: ${names}\n  expected: ${expected}")
endif()

run(dynamic readelf -d -W "${MODULE}")
if(NOT dynamic MATCHES "\\(SONAME\\) +Library soname: \\[([^]]+)\\]" OR NOT CMAKE_MATCH_1 STREQUAL SONAME)
  message(FATAL_ERROR "the module's soname is '${CMAKE_MATCH_1}', not ${SONAME}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" needed "${dynamic}")
if(NOT needed MATCHES "^\\(NEEDED\\) +Shared library: \\[libc\\.so\\.[0-9]+\\]$")
  message(FATAL_ERROR "the module needs more than the C library: ${needed}")
endif()
if(dynamic MATCHES "NODELETE")
  message(FATAL_ERROR "the module is marked NODELETE")
endif()

run(all_symbols readelf -W --dyn-syms --syms "${MODULE}")
if(all_symbols MATCHES "UNIQUE")
  message(FATAL_ERROR "the module defines STB_GNU_UNIQUE symbols, which keep it loaded")
endif()

# The toolchain's own start files put one entry each in .init_array and
# .fini_array; anything more is a static constructor or destructor of ours.
run(sections readelf -S -W "${MODULE}")
foreach(section init_array fini_array)
  if(sections MATCHES "\\.${section} +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)")
    math(EXPR bytes "0x${CMAKE_MATCH_1}")
    if(bytes GREATER 8)
      message(FATAL_ERROR ".${section} holds ${bytes} bytes: the module has static constructors or destructors")
    endif()
  endif()
endforeach()
message(STATUS "module exports ${names} and needs only the C library")
