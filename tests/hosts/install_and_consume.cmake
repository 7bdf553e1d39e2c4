# Installs the built project into a scratch prefix, then builds and runs a
# consumer of each library against it, with find_package(Quorvel) and with
# pkg-config: the module (C++) and the companion sparse library (C); and the
# module's consumer a third time with the source tree taken in by
# add_subdirectory, which must need nothing that only our own tests and
# benchmarks use.
# Usage: cmake -DBUILD_DIR=... -DSCRATCH=... -DSOURCE_DIR=... -DVERSION=x.y.z -DLIBDIR=lib -P install_and_consume.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake")
set(prefix "${SCRATCH}/prefix")
install_and_check("${BUILD_DIR}" "${prefix}" "${LIBDIR}")

# consume(folder program source package compiler...): the consumer in
# tests/hosts/<folder>, built through the installed CMake package, then from
# its one source file with the flags pkg-config gives for <package>.
function(consume folder program source package)
  set(consumer "${SOURCE_DIR}/tests/hosts/${folder}")
  run(${CMAKE_COMMAND} -S "${consumer}" -B "${SCRATCH}/${folder}-cmake" -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build "${SCRATCH}/${folder}-cmake")
  run("${SCRATCH}/${folder}-cmake/${program}")

  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND pkg-config --cflags --libs ${package} OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find ${package}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${ARGN} "${consumer}/${source}" ${flags} "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${SCRATCH}/${folder}-pkg-config")
  run("${SCRATCH}/${folder}-pkg-config")
endfunction()

consume(consumer consumer consumer.cpp quorvel c++)
consume(sparse_consumer sparse_consumer sparse_consumer.c quorvel-sparse cc -std=c99 -Wall -Wextra -Werror)

# The source tree inside another build. GTest and benchmark are hidden from
# it, so a stray requirement on them fails here.
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/hosts/consumer" -B "${SCRATCH}/subdirectory-consumer"
    -DQUORVEL_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
run(${CMAKE_COMMAND} --build "${SCRATCH}/subdirectory-consumer")
run("${SCRATCH}/subdirectory-consumer/consumer")
