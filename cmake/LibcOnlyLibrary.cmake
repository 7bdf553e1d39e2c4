# The module and the companion library are made the same way: code compiled
# once into an object library (linked into the shared library, and into
# white-box tests that reach internals it does not export), then a shared
# library that needs nothing but the C library and exports exactly the names
# of its export list.

# quorvel_libc_only_objects(name SOURCES...)
function(quorvel_libc_only_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics)
  # On 64-bit Arm, GCC would call libgcc for a compare-and-swap, and
  # libgcc's helpers bring a constructor that asks the processor at load
  # time: the library would no longer run nothing of its own when loaded.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -mno-outline-atomics)
  endif()
endfunction()

# quorvel_libc_only_library(name OBJECTS object-libraries... EXPORTS list-file
#                           OUTPUT_NAME file-name ALIAS alias SOVERSION number)
#   SOVERSION is the library's own ABI number, raised when a change breaks
#   its callers; the two libraries raise theirs apart. The file is
#   lib<name>.so.SOVERSION.<minor>.<patch>, minor and patch the project's.
#   The export list names one symbol a line, in ascending byte order. The
#   ELF version script (<build>/<name>.map) and the Windows module-definition
#   file (<build>/<OUTPUT_NAME>.def, the names at ordinals 1, 2, ... in that
#   order) are both generated from it, so the two can never disagree.
#   The caller must have emptied CMAKE_CXX_IMPLICIT_LINK_LIBRARIES in its
#   directory: CMake would otherwise add the C++ runtime to the link.
function(quorvel_libc_only_library name)
  cmake_parse_arguments(arg "" "EXPORTS;OUTPUT_NAME;ALIAS;SOVERSION" "OBJECTS" ${ARGN})

  file(STRINGS "${arg_EXPORTS}" names)
  # The version script and .def file are written here, at configure time:
  # an edit of the list must configure again, or the link keeps the old.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${arg_EXPORTS}")
  set(sorted ${names})
  list(SORT sorted COMPARE STRING)
  if(NOT sorted STREQUAL names)
    file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${arg_EXPORTS}")
    message(FATAL_ERROR "${shown} must list the names in ascending byte order")
  endif()
  set(version_script "${PROJECT_BINARY_DIR}/${name}.map")
  set(def_file "${PROJECT_BINARY_DIR}/${arg_OUTPUT_NAME}.def")
  set(map "{\n  global:\n")
  set(def "LIBRARY ${arg_OUTPUT_NAME}.dll\nEXPORTS\n")
  set(ordinal 1)
  foreach(export IN LISTS names)
    string(APPEND map "    ${export};\n")
    string(APPEND def "    ${export} @${ordinal}\n")
    math(EXPR ordinal "${ordinal} + 1")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT "${version_script}" CONTENT "${map}")
  file(CONFIGURE OUTPUT "${def_file}" CONTENT "${def}")

  set(objects "")
  foreach(object_library IN LISTS arg_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${object_library}>)
  endforeach()
  add_library(${name} SHARED ${objects})
  add_library(${arg_ALIAS} ALIAS ${name})
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    VERSION ${arg_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${arg_SOVERSION}
    # Linking with the C driver keeps the C++ runtime out of the library;
    # with -z defs any stray use of it is a link error.
    LINKER_LANGUAGE C)

  if(WIN32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/module/load_entry.cpp "${def_file}")
    # Beside the test programs, where LoadLibrary looks first.
    set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_NAME ${arg_OUTPUT_NAME}
      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    target_link_options(${name} PRIVATE -static-libgcc -Wl,--no-insert-timestamp)
  else()
    target_link_options(${name} PRIVATE "-Wl,--version-script=${version_script}" -Wl,--as-needed -static-libgcc)
    # A sanitizer runtime may be left for the executable to provide.
    if(QUORVEL_SANITIZE STREQUAL "")
      target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${version_script}")
  endif()
endfunction()
