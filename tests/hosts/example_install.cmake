# The README's way for a C user, in a copy of the source tree: the example
# command (cmake --workflow --preset example); cmake --install of the build
# folder it made, which must install every file of the library's install,
# the companion library's included; then the shell commands of the
# README's "From C or C++", as written, with HOME a scratch folder.
# Usage: cmake -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=x.y.z -DBUILD_DIR=... -DLIBDIR=lib -P example_install.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake")

# Everything but build folders (this test's own among them) and Git's data.
file(GLOB entries LIST_DIRECTORIES true "${SOURCE_DIR}/*" "${SOURCE_DIR}/.*")
list(FILTER entries EXCLUDE REGEX "/(build[^/]*|\\.git|\\.\\.?)$")
list(REMOVE_ITEM entries "${BUILD_DIR}")
set(source "${SCRATCH}/source")
file(COPY ${entries} DESTINATION "${source}")

# run_in_source(what command...): runs the command in the copy.
function(run_in_source what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${source}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed in ${source}")
  endif()
endfunction()

run_in_source("cmake --workflow --preset example" ${CMAKE_COMMAND} --workflow --preset example)
install_and_check("${source}/build" "${SCRATCH}/prefix" "${LIBDIR}")

# The section runs from its heading to the next heading.
file(READ "${SOURCE_DIR}/README.md" readme)
set(heading "\n### From C or C++\n")
string(FIND "${readme}" "${heading}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "the README has no section \"From C or C++\"")
endif()
string(LENGTH "${heading}" length)
math(EXPR start "${start} + ${length}")
string(SUBSTRING "${readme}" ${start} -1 section)
string(FIND "${section}" "\n#" end)
string(SUBSTRING "${section}" 0 ${end} section)
string(REGEX MATCHALL "\n```sh\n[^`]*```" blocks "${section}")
if(NOT blocks)
  message(FATAL_ERROR "the README's \"From C or C++\" shows no shell commands")
endif()
file(MAKE_DIRECTORY "${SCRATCH}/home")
set(ENV{HOME} "${SCRATCH}/home")
unset(ENV{PKG_CONFIG_PATH})
foreach(block IN LISTS blocks)
  string(REGEX REPLACE "^\n```sh\n|```$" "" commands "${block}")
  run_in_source("the README's commands\n${commands}\n" sh -ec "${commands}")
endforeach()
list(LENGTH blocks count)
message(STATUS "cmake --install after the example command installed every file; "
               "the ${count} blocks of commands of \"From C or C++\" ran")
