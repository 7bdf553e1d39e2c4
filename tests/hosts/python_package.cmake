# The Python package as Python users meet it: pip installs it, offline, into
# a fresh virtual environment that sees Debian's numpy; it is imported from
# elsewhere with no variable set, its tests run against that install, and
# each Python example of both READMEs runs as written, on its own. python -m
# build makes a source distribution and, from it, a wheel for any Python 3
# carrying the module and its sparse companion; that source distribution,
# copied alone to an empty folder, installs on its own.
# Usage: cmake -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=x.y.z -DPYTHON=/usr/bin/python3 -P python_package.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
set(package "${SOURCE_DIR}/bindings/python")
unset(ENV{QUORVEL_LIBRARY})
unset(ENV{PYTHONPATH})

# install_quorvel(venv what): a fresh virtual environment with quorvel
# installed from `what`, checked to import the version, module and companion
# it carries.
function(install_quorvel venv what)
  run(${PYTHON} -m venv --system-site-packages "${SCRATCH}/${venv}")
  run("${SCRATCH}/${venv}/bin/python" -m pip install --quiet --no-index --no-build-isolation "${what}")
  execute_process(COMMAND "${SCRATCH}/${venv}/bin/python" -c "import quorvel; print(quorvel.__version__); print(quorvel.library().path); print(quorvel.library().companion().path)"
                  WORKING_DIRECTORY "${SCRATCH}" OUTPUT_VARIABLE imported OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  set(packaged "${SCRATCH}/${venv}/[^\n]*/site-packages/quorvel")
  if(NOT status EQUAL 0 OR NOT imported MATCHES "^${VERSION}\n${packaged}/libQuorvel[.]so[.]1\n${packaged}/libQuorvelSparse[.]so[.]2$")
    message(FATAL_ERROR "import quorvel installed from ${what} gave:\n${imported}")
  endif()
endfunction()

install_quorvel(venv "${package}")
set(venv_python "${SCRATCH}/venv/bin/python")
run(${venv_python} -m pytest -q -p no:cacheprovider "${package}/tests")

# Each Python example of both READMEs, alone, as `python FILE` in an empty folder.
run(${venv_python} "${CMAKE_CURRENT_LIST_DIR}/readme_python.py" "${SOURCE_DIR}/README.md" "${package}/README.md")

run(${PYTHON} -m build --no-isolation --outdir "${SCRATCH}/dist" "${package}")
set(sdist "${SCRATCH}/dist/quorvel-${VERSION}.tar.gz")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf "${sdist}" OUTPUT_VARIABLE contents)
foreach(file LICENSE library/CMakeLists.txt library/include/quorvel.h library/module/exports.txt
             library/normalise/dense/chua_like_norm.cpp library/lists/sentinel.cpp library/include/quorvel_sparse.h
             library/cmake/SparseLibrary.cmake library/module/sparse_exports.txt
             library/normalise/sparse/sparse_similarity.cpp)
  if(NOT contents MATCHES "quorvel-${VERSION}/${file}\n")
    message(FATAL_ERROR "the source distribution ${sdist} lacks ${file}")
  endif()
endforeach()
file(GLOB wheel "${SCRATCH}/dist/quorvel-${VERSION}-py3-none-*.whl")
if(NOT wheel)
  message(FATAL_ERROR "python -m build made no wheel tagged py3-none-<platform>")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${wheel}" OUTPUT_VARIABLE contents)
foreach(file quorvel/libQuorvel.so.1 quorvel/libQuorvelSparse.so.2 quorvel/_version.py quorvel/py.typed
             quorvel-${VERSION}.dist-info/LICENSE)
  if(NOT contents MATCHES "${file}\n")
    message(FATAL_ERROR "the wheel ${wheel} lacks ${file}:\n${contents}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${SCRATCH}/alone")
file(COPY "${sdist}" DESTINATION "${SCRATCH}/alone")
install_quorvel(alone_venv "${SCRATCH}/alone/quorvel-${VERSION}.tar.gz")
message(STATUS "installed quorvel ${VERSION} from its folder and from ${sdist} alone; built ${wheel}")
