# What each host test needs, found one piece at a time, so that a host test
# that cannot run here says exactly which pieces are missing. A missing
# piece is named "tool (Debian package)", or by its package alone where the
# two names agree.
#
# With QUORVEL_REQUIRE_HOSTS (or the environment variable of that name) set,
# a host test that cannot run fails the configuration. Otherwise a stand-in
# test is added that reports itself skipped; it carries the test's name and
# what is missing in its own name, since ctest's list of the tests that did
# not run shows nothing but names.
if(NOT DEFINED QUORVEL_REQUIRE_HOSTS)
  set(QUORVEL_REQUIRE_HOSTS "$ENV{QUORVEL_REQUIRE_HOSTS}")
endif()

# quorvel_missing_piece(list tool package): appends the piece to `list`.
function(quorvel_missing_piece list tool package)
  if(tool STREQUAL package)
    list(APPEND ${list} "${tool}")
  else()
    list(APPEND ${list} "${tool} (${package})")
  endif()
  set(${list} "${${list}}" PARENT_SCOPE)
endfunction()

# quorvel_need_program(list variable package names... [PATHS folders...]):
# find_program(variable names...), adding the first name and the package to
# `list` when no program is found.
function(quorvel_need_program list variable package)
  cmake_parse_arguments(arg "" "" "PATHS" ${ARGN})
  find_program(${variable} NAMES ${arg_UNPARSED_ARGUMENTS} PATHS ${arg_PATHS})
  if(NOT ${variable})
    list(GET arg_UNPARSED_ARGUMENTS 0 tool)
    quorvel_missing_piece(${list} "${tool}" "${package}")
    set(${list} "${${list}}" PARENT_SCOPE)
  endif()
endfunction()

# quorvel_host_unavailable(test missing...): the host test `test` cannot run
# here for want of the pieces named.
function(quorvel_host_unavailable test)
  list(JOIN ARGN ", " missing)
  if(QUORVEL_REQUIRE_HOSTS)
    message(FATAL_ERROR "${test} is required, but this machine lacks ${missing}")
  endif()
  message(WARNING "skipping ${test}: this machine lacks ${missing}")
  set(stand_in "${test}: missing ${missing}")
  add_test(NAME "${stand_in}" COMMAND sh -c [[echo "skipped: this machine lacks $0"; exit 77]] "${missing}")
  set_tests_properties("${stand_in}" PROPERTIES LABELS hosts SKIP_RETURN_CODE 77)
endfunction()
