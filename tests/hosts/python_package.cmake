# The Python package as Python users meet it: pip installs it, offline, into
# a fresh virtual environment that sees Debian's numpy; it is imported from
# elsewhere with no variable set, and its tests run against that install.
# python -m build makes a wheel that carries the module.
# Usage: cmake -DSOURCE_DIR=... -DSCRATCH=... -DVERSION=x.y.z -DPYTHON=/usr/bin/python3 -P python_package.cmake

include("${CMAKE_CURRENT_LIST_DIR}/host_script.cmake")
set(package "${SOURCE_DIR}/bindings/python")
unset(ENV{QUORVEL_LIBRARY})
unset(ENV{PYTHONPATH})

run(${PYTHON} -m venv --system-site-packages "${SCRATCH}/venv")
set(venv_python "${SCRATCH}/venv/bin/python")
run(${venv_python} -m pip install --quiet --no-index --no-build-isolation "${package}")

execute_process(COMMAND ${venv_python} -c "import quorvel; print(quorvel.__version__); print(quorvel.library().path)"
                WORKING_DIRECTORY "${SCRATCH}" OUTPUT_VARIABLE imported OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT imported MATCHES "^${VERSION}\n${SCRATCH}/venv/.*/site-packages/quorvel/")
  message(FATAL_ERROR "import quorvel from the virtual environment gave:\n${imported}")
endif()

run(${venv_python} -m pytest -q -p no:cacheprovider "${package}/tests")

run(${PYTHON} -m build --wheel --no-isolation --outdir "${SCRATCH}/dist" "${package}")
file(GLOB wheel "${SCRATCH}/dist/quorvel-${VERSION}-*.whl")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${wheel}" OUTPUT_VARIABLE contents)
if(NOT contents MATCHES "quorvel/libQuorvel\\.so\\.1\n" OR NOT contents MATCHES "quorvel/_version\\.py\n")
  message(FATAL_ERROR "the wheel ${wheel} lacks the module or its version:\n${contents}")
endif()
message(STATUS "installed quorvel ${VERSION} with its module; built ${wheel}")
