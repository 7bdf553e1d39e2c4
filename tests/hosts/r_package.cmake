# The R package as R users meet it, made from a copy of the folders it takes
# its files from, so that the checkout is left as it is:
# - R CMD INSTALL on the package's folder installs it, with warnings as
#   errors: its configure copies the library's sources into src/ (through
#   bootstrap);
# - R CMD build then makes a source tarball that carries those files, and
#   R CMD check --as-cran on it (which installs it, runs its examples,
#   testthat tests and vignette) must end with "Status: OK", no note
#   included (the checks that need the network are left out);
# - the installed package's shared object offers the module's exports and
#   R's registration entry, nothing more;
# - the README's R examples run against that installed package, its
#   vignette included, each on its own in a fresh R session (readme_r.R).
# Usage: cmake -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=x.y.z -DR=path/to/R -P r_package.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")

# The package's version is the library's.
file(STRINGS "${SOURCE_DIR}/bindings/r/DESCRIPTION" description_version REGEX "^Version:")
if(NOT description_version STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "bindings/r/DESCRIPTION says '${description_version}', the library is ${VERSION}")
endif()

set(repository "${SCRATCH}/repository")
file(COPY "${SOURCE_DIR}/include" "${SOURCE_DIR}/module" "${SOURCE_DIR}/lists" "${SOURCE_DIR}/normalise"
     DESTINATION "${repository}")
file(COPY "${SOURCE_DIR}/examples/data" DESTINATION "${repository}/examples")
file(COPY "${SOURCE_DIR}/bindings/r" DESTINATION "${repository}/bindings")
set(package "${repository}/bindings/r")

# The first install compiles the package's own glue and the library's
# sources with warnings as errors, as the library's build does; CRAN's
# check, below, takes the package's own flags only.
file(MAKE_DIRECTORY "${SCRATCH}/library")
file(WRITE "${SCRATCH}/warnings.mk" "CXX20FLAGS += -Wall -Wextra -Werror\n")
set(ENV{R_MAKEVARS_USER} "${SCRATCH}/warnings.mk")
run(${R} CMD INSTALL -l "${SCRATCH}/library" "${package}")
unset(ENV{R_MAKEVARS_USER})

run(${R} CMD build "${package}")
set(tarball "${SCRATCH}/Quorvel_${VERSION}.tar.gz")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf "${tarball}" OUTPUT_VARIABLE contents)
foreach(file src/normalise/dense/chua_like_norm.cpp src/lists/sentinel.cpp src/include/quorvel.h
             src/include/quorvel_sparse.h src/module/exports.txt src/module/sparse_exports.cpp configure
             inst/extdata/karate_club.txt inst/doc/karate-club.html)
  if(NOT contents MATCHES "Quorvel/${file}\n")
    message(FATAL_ERROR "the source tarball lacks ${file}")
  endif()
endforeach()

set(ENV{_R_CHECK_FORCE_SUGGESTS_} true)
set(ENV{_R_CHECK_CRAN_INCOMING_} false)
set(ENV{_R_CHECK_CRAN_INCOMING_REMOTE_} false)
set(ENV{_R_CHECK_SYSTEM_CLOCK_} false)
run(${R} CMD check --as-cran --no-manual "${tarball}")
file(STRINGS "${SCRATCH}/Quorvel.Rcheck/00check.log" status REGEX "^Status:")
if(NOT status STREQUAL "Status: OK")
  file(READ "${SCRATCH}/Quorvel.Rcheck/00check.log" log)
  message(FATAL_ERROR "R CMD check: ${status}\n${log}")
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
foreach(module "${SCRATCH}/library/Quorvel/libs/Quorvel.so" "${SCRATCH}/Quorvel.Rcheck/Quorvel/libs/Quorvel.so")
  exported_names("${module}" names)
  if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${module} exports ${names}, not ${expected}")
  endif()
endforeach()
set(ENV{R_LIBS} "${SCRATCH}/Quorvel.Rcheck")
get_filename_component(rscript "${R}" DIRECTORY)
run("${rscript}/Rscript" --vanilla "${CMAKE_CURRENT_LIST_DIR}/readme_r.R" "${SOURCE_DIR}/README.md")
message(STATUS "R CMD check: ${status}; Quorvel.so exports ${names}; the README's R examples run")
