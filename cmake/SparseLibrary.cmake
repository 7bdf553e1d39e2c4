# The companion library, libQuorvelSparse.so.1 (QuorvelSparse.dll): the
# sparse routines of include/quorvel_sparse.h, built from the same sources
# and under the same rules as the module (C library only, its own names
# only), with exports of its own listed in module/sparse_exports.txt.

file(STRINGS "${PROJECT_SOURCE_DIR}/module/sparse_exports.txt" QUORVEL_SPARSE_EXPORTS)
set(_sorted ${QUORVEL_SPARSE_EXPORTS})
list(SORT _sorted COMPARE STRING)
if(NOT _sorted STREQUAL QUORVEL_SPARSE_EXPORTS)
  message(FATAL_ERROR "module/sparse_exports.txt must list the names in ascending byte order")
endif()
set(QUORVEL_SPARSE_VERSION_SCRIPT "${PROJECT_BINARY_DIR}/quorvel_sparse.map")
set(QUORVEL_SPARSE_DEF_FILE "${PROJECT_BINARY_DIR}/QuorvelSparse.def")
list(JOIN QUORVEL_SPARSE_EXPORTS ";\n    " _names)
file(CONFIGURE OUTPUT "${QUORVEL_SPARSE_VERSION_SCRIPT}"
  CONTENT "{\n  global:\n    ${_names};\n  local:\n    *;\n};\n")
list(JOIN QUORVEL_SPARSE_EXPORTS "\n    " _names)
file(CONFIGURE OUTPUT "${QUORVEL_SPARSE_DEF_FILE}" CONTENT "LIBRARY QuorvelSparse.dll\nEXPORTS\n    ${_names}\n")

# The engine and its exports, compiled once: linked into the library, and
# into tests that need no loader to find it (Wine included).
add_library(quorvel_sparse_objects OBJECT
  module/sparse_exports.cpp
  normalise/sparse_graph.cpp
  normalise/sparse_scaling.cpp
  normalise/sparse_similarity.cpp
)
target_include_directories(quorvel_sparse_objects
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(quorvel_sparse_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(quorvel_sparse_objects PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics)

add_library(quorvel_sparse SHARED $<TARGET_OBJECTS:quorvel_sparse_objects>)
add_library(Quorvel::QuorvelSparse ALIAS quorvel_sparse)
target_include_directories(quorvel_sparse
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
set_target_properties(quorvel_sparse PROPERTIES
  OUTPUT_NAME QuorvelSparse
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINKER_LANGUAGE C)

if(WIN32)
  target_sources(quorvel_sparse PRIVATE module/load_entry.cpp "${QUORVEL_SPARSE_DEF_FILE}")
  set_target_properties(quorvel_sparse PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME QuorvelSparse
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_link_options(quorvel_sparse PRIVATE -static-libgcc -Wl,--no-insert-timestamp)
else()
  target_link_options(quorvel_sparse PRIVATE
    "-Wl,--version-script=${QUORVEL_SPARSE_VERSION_SCRIPT}" -Wl,--as-needed -static-libgcc)
  if(QUORVEL_SANITIZE STREQUAL "")
    target_link_options(quorvel_sparse PRIVATE -Wl,-z,defs)
  endif()
  set_property(TARGET quorvel_sparse APPEND PROPERTY LINK_DEPENDS "${QUORVEL_SPARSE_VERSION_SCRIPT}")
endif()
