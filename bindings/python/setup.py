"""Builds the Quorvel module and its sparse companion library with CMake
from the library's own sources and carries both inside the package, with
the library's version.

The sources are found at QUORVEL_SOURCE_DIR if set, else in library/ beside
this file (an unpacked source distribution, where `sdist` puts them), else
two folders up (the repository, which keeps the only copy)."""

import os
import re
import runpy
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist
from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
SDIST_SOURCES = "library"
# What building the two libraries needs of the repository, nothing more
# (the companion's sources live in the same folders as the module's).
MODULE_SOURCES = ["CMakeLists.txt", "cmake", "include", "module", "lists", "normalise"]
PLATFORM = runpy.run_path(str(HERE / "quorvel" / "_platform.py"))
LIBRARY_FILES = [PLATFORM["MODULE_FILE"], PLATFORM["SPARSE_FILE"]]


def source_dir():
    if "QUORVEL_SOURCE_DIR" in os.environ:
        found = Path(os.environ["QUORVEL_SOURCE_DIR"])
    elif (HERE / SDIST_SOURCES).is_dir():
        found = HERE / SDIST_SOURCES
    else:
        found = HERE.parents[1]
    if not (found / "CMakeLists.txt").is_file():
        sys.exit(f"cannot find the Quorvel sources at {found}: set QUORVEL_SOURCE_DIR to the library's source tree")
    return found


def library_version():
    """The version in the project() call of the library's CMakeLists.txt, its one home."""
    cmake_lists = source_dir() / "CMakeLists.txt"
    found = re.search(r"\bproject\(\s*Quorvel\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b", cmake_lists.read_text())
    if found is None:
        sys.exit(f"cannot read the library's version from {cmake_lists}: no 'project(Quorvel VERSION x.y.z'")
    return found.group(1)


class BuildWithModule(build_py):
    """Copies the Python files, then builds the module and the companion and
    puts them beside them."""

    def run(self):
        super().run()
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("building quorvel needs CMake (3.25 or later) on the PATH")
        build_dir = Path(self.get_finalized_command("build").build_temp) / "module"
        # Only the two libraries: no tests, benchmarks or examples, and warnings
        # stay warnings, whatever compiler the user has.
        subprocess.check_call([cmake, "-S", str(source_dir()), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                               "-DQUORVEL_BUILD_TESTS=OFF", "-DQUORVEL_BUILD_BENCHMARKS=OFF",
                               "-DQUORVEL_BUILD_EXAMPLES=OFF", "-DQUORVEL_WARNINGS_AS_ERRORS=OFF"])
        subprocess.check_call([cmake, "--build", str(build_dir), "--target", "quorvel", "quorvel_sparse",
                               "--parallel"])

        package_dir = Path(self.build_lib) / "quorvel"
        for name in LIBRARY_FILES:
            shutil.copyfile(build_dir / name, package_dir / name)  # the file, not the link
        (package_dir / "_version.py").write_text(f'__version__ = "{library_version()}"\n')


class SdistWithSources(sdist):
    """Puts the libraries' sources in the source distribution, under library/,
    so that it builds on its own."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        sources = source_dir()
        for name in MODULE_SOURCES:
            origin, copy = sources / name, Path(base_dir) / SDIST_SOURCES / name
            if origin.is_dir():
                shutil.copytree(origin, copy, ignore=shutil.ignore_patterns("__pycache__"))
            else:
                copy.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(origin, copy)


class PlatformWheel(bdist_wheel):
    """The libraries are loaded through ctypes, not built against Python, so the
    wheel fits any Python 3 on its platform."""

    def get_tag(self):
        return ("py3", "none", super().get_tag()[2])


class BinaryDistribution(Distribution):
    """The package carries native libraries, so its wheel is for one platform."""

    def has_ext_modules(self):
        return True


setup(version=library_version(), distclass=BinaryDistribution,
      cmdclass={"build_py": BuildWithModule, "sdist": SdistWithSources, "bdist_wheel": PlatformWheel})
