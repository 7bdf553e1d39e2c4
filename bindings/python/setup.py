"""Builds the Quorvel module with CMake from the library's own sources (two
folders up, or QUORVEL_SOURCE_DIR) and carries it inside the package, with
the library's version."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

SOURCE_DIR = Path(os.environ.get("QUORVEL_SOURCE_DIR", Path(__file__).resolve().parents[2]))

# The module's file as the system's loader names it, on each platform.
MODULE_FILE = {"win32": "Quorvel.dll", "darwin": "libQuorvel.1.dylib"}.get(sys.platform, "libQuorvel.so.1")


def library_version():
    cmake_lists = SOURCE_DIR / "CMakeLists.txt"
    if not cmake_lists.is_file():
        sys.exit(f"cannot find the Quorvel sources at {SOURCE_DIR}: set QUORVEL_SOURCE_DIR")
    found = re.search(r"project\(Quorvel VERSION ([0-9.]+)", cmake_lists.read_text())
    return found.group(1)


class BuildWithModule(build_py):
    """Copies the Python files, then builds the module and puts it beside them."""

    def run(self):
        super().run()
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("building quorvel needs CMake (3.25 or later) on the PATH")
        build_dir = Path(self.get_finalized_command("build").build_temp) / "module"
        # Only the module: no tests, benchmarks or examples, and warnings
        # stay warnings, whatever compiler the user has.
        subprocess.check_call([cmake, "-S", str(SOURCE_DIR), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                               "-DQUORVEL_BUILD_TESTS=OFF", "-DQUORVEL_BUILD_BENCHMARKS=OFF",
                               "-DQUORVEL_BUILD_EXAMPLES=OFF", "-DQUORVEL_WARNINGS_AS_ERRORS=OFF"])
        subprocess.check_call([cmake, "--build", str(build_dir), "--target", "quorvel", "--parallel"])

        package_dir = Path(self.build_lib) / "quorvel"
        shutil.copyfile(build_dir / MODULE_FILE, package_dir / MODULE_FILE)  # the file, not the link
        (package_dir / "_version.py").write_text(f'__version__ = "{library_version()}"\n')


class BinaryDistribution(Distribution):
    """The package carries a native module, so its wheel is for one platform."""

    def has_ext_modules(self):
        return True


setup(version=library_version(), cmdclass={"build_py": BuildWithModule}, distclass=BinaryDistribution)
