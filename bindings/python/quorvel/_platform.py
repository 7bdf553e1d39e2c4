"""The module's file name as the system's loader knows it, on each platform
the build makes it for. setup.py reads this file too, so the name is written
once."""

import sys

MODULE_FILE = "Quorvel.dll" if sys.platform == "win32" else "libQuorvel.so.1"
