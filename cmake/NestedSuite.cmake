# quorvel_nested_suite(name [LABEL label] [OPTIONS -D...] [CTEST_ARGS ...])
#
# A test that configures, builds and tests this project again in a build of
# its own beside this one (a sanitizer build, the fuzzer build, the Windows
# cross-build), so that one ctest run covers them all.
function(quorvel_nested_suite name)
  cmake_parse_arguments(arg "" "LABEL" "OPTIONS;CTEST_ARGS" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${CMAKE_CTEST_COMMAND}
      --build-and-test ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/${name}
      --build-generator ${CMAKE_GENERATOR}
      --build-noclean
      --build-options -DQUORVEL_NESTED_SUITES=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF
                      -DQUORVEL_BUILD_EXAMPLES=OFF ${arg_OPTIONS}
      --test-command ${CMAKE_CTEST_COMMAND} --output-on-failure --no-tests=error ${arg_CTEST_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABEL}" ENVIRONMENT "CMAKE_BUILD_PARALLEL_LEVEL=2")
endfunction()
