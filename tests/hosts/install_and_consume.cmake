# Installs the built library into a scratch prefix, then builds and runs a
# consumer against it twice: with find_package(Quorvel) and with pkg-config.
# Usage: cmake -DBUILD_DIR=... -DSCRATCH=... -DSOURCE_DIR=... -P install_and_consume.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "${SCRATCH}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file include/quorvel.h lib/libQuorvel.so lib/libQuorvel.so.1 lib/pkgconfig/quorvel.pc
             lib/cmake/Quorvel/QuorvelConfig.cmake)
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
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs quorvel OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find quorvel")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ "${consumer}/consumer.cpp" ${flags} "-Wl,-rpath,${prefix}/lib" -o "${SCRATCH}/pkg-config-consumer")
run("${SCRATCH}/pkg-config-consumer")
