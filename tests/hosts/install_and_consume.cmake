# Installs the built library into a scratch prefix, then builds and runs a
# consumer against it twice, with find_package(Quorvel) and with pkg-config;
# and a third time with the source tree taken in by add_subdirectory, which
# must need nothing that only our own tests and benchmarks use.
# Usage: cmake -DBUILD_DIR=... -DSCRATCH=... -DSOURCE_DIR=... -DLIBDIR=lib -P install_and_consume.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
set(prefix "${SCRATCH}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file include/quorvel.h ${LIBDIR}/libQuorvel.so ${LIBDIR}/libQuorvel.so.1 ${LIBDIR}/pkgconfig/quorvel.pc
             ${LIBDIR}/cmake/Quorvel/QuorvelConfig.cmake)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

# CMake package.
set(consumer "${SOURCE_DIR}/tests/hosts/consumer")
run(${CMAKE_COMMAND} -S "${consumer}" -B "${SCRATCH}/cmake-consumer" -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build "${SCRATCH}/cmake-consumer")
run("${SCRATCH}/cmake-consumer/consumer")

# pkg-config.
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs quorvel OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find quorvel")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ "${consumer}/consumer.cpp" ${flags} "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${SCRATCH}/pkg-config-consumer")
run("${SCRATCH}/pkg-config-consumer")

# The source tree inside another build. GTest and benchmark are hidden from
# it, so a stray requirement on them fails here.
run(${CMAKE_COMMAND} -S "${consumer}" -B "${SCRATCH}/subdirectory-consumer" -DQUORVEL_SOURCE_DIR=${SOURCE_DIR}
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
run(${CMAKE_COMMAND} --build "${SCRATCH}/subdirectory-consumer")
run("${SCRATCH}/subdirectory-consumer/consumer")
