"""The file names of the module and of its sparse companion as the system's
loader knows them, on each platform the build makes them for. setup.py reads
this file too, so each name is written once."""

import sys

MODULE_FILE = "Quorvel.dll" if sys.platform == "win32" else "libQuorvel.so.1"
SPARSE_FILE = "QuorvelSparse.dll" if sys.platform == "win32" else "libQuorvelSparse.so.2"
