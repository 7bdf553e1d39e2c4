# The exported names live in module/exports.txt, one a line, in ascending
# byte order. The ELF version script and the Windows module-definition file
# are both generated from it, so the two can never disagree.

file(STRINGS "${PROJECT_SOURCE_DIR}/module/exports.txt" QUORVEL_EXPORTS)
set(_sorted ${QUORVEL_EXPORTS})
list(SORT _sorted COMPARE STRING)
if(NOT _sorted STREQUAL QUORVEL_EXPORTS)
  message(FATAL_ERROR "module/exports.txt must list the names in ascending byte order")
endif()

set(QUORVEL_VERSION_SCRIPT "${PROJECT_BINARY_DIR}/quorvel.map")
set(QUORVEL_DEF_FILE "${PROJECT_BINARY_DIR}/Quorvel.def")

set(_map "{\n  global:\n")
set(_def "LIBRARY Quorvel.dll\nEXPORTS\n")
set(_ordinal 1)
foreach(_name IN LISTS QUORVEL_EXPORTS)
  string(APPEND _map "    ${_name};\n")
  string(APPEND _def "    ${_name} @${_ordinal}\n")
  math(EXPR _ordinal "${_ordinal} + 1")
endforeach()
string(APPEND _map "  local:\n    *;\n};\n")

file(CONFIGURE OUTPUT "${QUORVEL_VERSION_SCRIPT}" CONTENT "${_map}")
file(CONFIGURE OUTPUT "${QUORVEL_DEF_FILE}" CONTENT "${_def}")
