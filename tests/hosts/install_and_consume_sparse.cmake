# Installs the built project into a scratch prefix, then builds and runs a C
# consumer of the companion library against it, with find_package(Quorvel)
# and with pkg-config (quorvel-sparse).
# Usage: cmake -DBUILD_DIR=... -DSCRATCH=... -DSOURCE_DIR=... -DLIBDIR=lib -P install_and_consume_sparse.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
set(prefix "${SCRATCH}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file include/quorvel_sparse.h ${LIBDIR}/libQuorvelSparse.so ${LIBDIR}/libQuorvelSparse.so.1
             ${LIBDIR}/pkgconfig/quorvel-sparse.pc)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

set(consumer "${SOURCE_DIR}/tests/hosts/sparse_consumer")
run(${CMAKE_COMMAND} -S "${consumer}" -B "${SCRATCH}/cmake-consumer" -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build "${SCRATCH}/cmake-consumer")
run("${SCRATCH}/cmake-consumer/sparse_consumer")

set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs quorvel-sparse OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find quorvel-sparse")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(cc -std=c99 -Wall -Wextra -Werror "${consumer}/sparse_consumer.c" ${flags} "-Wl,-rpath,${prefix}/${LIBDIR}"
    -o "${SCRATCH}/pkg-config-consumer")
run("${SCRATCH}/pkg-config-consumer")
