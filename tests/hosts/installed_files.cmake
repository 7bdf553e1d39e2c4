# What an install of the two libraries holds, in one list, for every test
# that installs a build.
# install_and_check(build prefix libdir): installs the build folder into
# prefix and stops the script unless the install holds exactly these files,
# none missing and none that the list does not name. Needs host_script.cmake.
function(install_and_check build prefix libdir)
  load_cache("${build}" READ_WITH_PREFIX build_ CMAKE_BUILD_TYPE)
  string(TOLOWER "${build_CMAKE_BUILD_TYPE}" build_type)
  # Each file carries its library's soname number, then the release's minor
  # and patch: the module is still 1, the companion 2.
  string(REGEX MATCH "[.].*$" minor_patch "${VERSION}")
  set(expected
    include/quorvel.h
    include/quorvel_companion.h
    include/quorvel_dense.h
    include/quorvel_sparse.h
    ${libdir}/libQuorvel.so
    ${libdir}/libQuorvel.so.1
    ${libdir}/libQuorvel.so.1${minor_patch}
    ${libdir}/libQuorvelSparse.so
    ${libdir}/libQuorvelSparse.so.2
    ${libdir}/libQuorvelSparse.so.2${minor_patch}
    ${libdir}/pkgconfig/quorvel.pc
    ${libdir}/pkgconfig/quorvel-sparse.pc
    ${libdir}/cmake/Quorvel/QuorvelConfig.cmake
    ${libdir}/cmake/Quorvel/QuorvelConfigVersion.cmake
    ${libdir}/cmake/Quorvel/QuorvelTargets.cmake
    ${libdir}/cmake/Quorvel/QuorvelTargets-${build_type}.cmake)
  run(${CMAKE_COMMAND} --install "${build}" --prefix "${prefix}")
  foreach(file IN LISTS expected)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "the install lacks ${file}")
    endif()
  endforeach()
  file(STRINGS "${build}/install_manifest.txt" installed)
  foreach(path IN LISTS installed)
    file(RELATIVE_PATH file "${prefix}" "${path}")
    list(FIND expected "${file}" listed)
    if(listed EQUAL -1)
      message(FATAL_ERROR "the install holds ${file}, which tests/hosts/installed_files.cmake does not list")
    endif()
  endforeach()
endfunction()
