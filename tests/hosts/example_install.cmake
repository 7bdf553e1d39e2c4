# The README's way for a C user: in a copy of the source tree, the example
# command (cmake --workflow --preset example) and then cmake --install of
# the build folder it made, which must install every file of the library's
# install, the companion library's included.
# Usage: cmake -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=x.y.z -DBUILD_DIR=... -DLIBDIR=lib -P example_install.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake")

# Everything but build folders (this test's own among them) and Git's data.
file(GLOB entries LIST_DIRECTORIES true "${SOURCE_DIR}/*" "${SOURCE_DIR}/.*")
list(FILTER entries EXCLUDE REGEX "/(build[^/]*|\\.git|\\.\\.?)$")
list(REMOVE_ITEM entries "${BUILD_DIR}")
set(source "${SCRATCH}/source")
file(COPY ${entries} DESTINATION "${source}")

execute_process(COMMAND ${CMAKE_COMMAND} --workflow --preset example WORKING_DIRECTORY "${source}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --workflow --preset example failed in ${source}")
endif()
install_and_check("${source}/build" "${SCRATCH}/prefix" "${LIBDIR}")
message(STATUS "cmake --install after the example command installed every file")
