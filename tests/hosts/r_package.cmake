# The R package as R users meet it: R CMD build makes a self-contained source
# tarball, R CMD check on it (which installs it, runs its examples, testthat
# tests and vignette) must end with no ERROR and no WARNING, the installed
# package's shared object must offer the module's exports and R's
# registration entry, nothing more, and the README's R examples must run
# against that installed package, its vignette included.
# Usage: cmake -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=x.y.z -DR=path/to/R -P r_package.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
set(package "${SOURCE_DIR}/bindings/r")

# The package's version is the library's.
file(STRINGS "${package}/DESCRIPTION" description_version REGEX "^Version:")
if(NOT description_version STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "bindings/r/DESCRIPTION says '${description_version}', the library is ${VERSION}")
endif()

run(${R} CMD build "${package}")
set(tarball "${SCRATCH}/Quorvel_${VERSION}.tar.gz")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf "${tarball}" OUTPUT_VARIABLE contents)
foreach(file src/normalise/dense/chua_like_norm.cpp src/lists/sentinel.cpp src/include/quorvel.h
             src/module/exports.txt inst/extdata/karate_club.txt inst/doc/karate-club.html)
  if(NOT contents MATCHES "Quorvel/${file}\n")
    message(FATAL_ERROR "the source tarball lacks ${file}")
  endif()
endforeach()

set(ENV{_R_CHECK_FORCE_SUGGESTS_} true)
run(${R} CMD check --no-manual "${tarball}")
file(STRINGS "${SCRATCH}/Quorvel.Rcheck/00check.log" status REGEX "^Status:")
if(status MATCHES "ERROR|WARNING")
  message(FATAL_ERROR "R CMD check: ${status}")
endif()

# The help page's example meant to show the last-bit difference of the two
# multiplication orders must print it.
file(READ "${SCRATCH}/Quorvel.Rcheck/Quorvel-Ex.Rout" examples)
if(NOT examples MATCHES "\"2\\.1000000000000001\" \"2\\.1000000000000005\"")
  message(FATAL_ERROR "norm_lapl_graph's example does not show the two products' last bits")
endif()

file(STRINGS "${SOURCE_DIR}/module/exports.txt" expected)
list(APPEND expected R_init_Quorvel)
list(SORT expected)
include("${CMAKE_CURRENT_LIST_DIR}/../exported_names.cmake")
exported_names("${SCRATCH}/Quorvel.Rcheck/Quorvel/libs/Quorvel.so" names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "Quorvel.so exports ${names}, not ${expected}")
endif()
set(ENV{R_LIBS} "${SCRATCH}/Quorvel.Rcheck")
get_filename_component(rscript "${R}" DIRECTORY)
run("${rscript}/Rscript" --vanilla "${CMAKE_CURRENT_LIST_DIR}/readme_r.R" "${SOURCE_DIR}/README.md")
message(STATUS "R CMD check: ${status}; Quorvel.so exports ${names}; the README's R examples run")
