"""Quorvel from Python: normalisation routines for the weighted adjacency
matrix of a graph, applied in place to numpy arrays.

    import numpy as np, quorvel
    W = np.asfortranarray(weights, dtype=np.float64)
    quorvel.chua_like_norm(W)           # shared-neighbour similarity
    quorvel.norm_lapl_graph(W, d)       # diag(d) @ W @ diag(d), row factor first
    quorvel.norm_2(W, d)                # diag(d) @ W

Each routine rewrites W in place and returns it. W must be a square,
writeable, aligned, column-major (Fortran-ordered) float64 array: the library
reads and writes its memory directly, so anything else is refused, untouched,
with a TypeError or ValueError before the library is called.

The module-level functions use the module that load() last loaded; the first
call loads one if none is. load() finds it, in this order: the path given to
it, the path in the environment variable QUORVEL_LIBRARY, the module this
package carries, then the system's loader (libQuorvel.so.1,
libQuorvel.1.dylib or Quorvel.dll).
"""

import ctypes
import os
import sys
from pathlib import Path

import numpy as np

from ._version import __version__

__all__ = ["Library", "LibraryNotFound", "load", "library", "chua_like_norm", "norm_lapl_graph", "norm_2",
           "__version__"]

ENVIRONMENT_VARIABLE = "QUORVEL_LIBRARY"
SYSTEM_NAME = {"win32": "Quorvel.dll", "darwin": "libQuorvel.1.dylib"}.get(sys.platform, "libQuorvel.so.1")
PACKAGED_MODULE = Path(__file__).with_name(SYSTEM_NAME)
_INT32_MAX = 2**31 - 1


class LibraryNotFound(OSError):
    """The Quorvel module could not be loaded."""


class Library:
    """A loaded Quorvel module. Its methods are the routines, as the
    module-level functions are; load() makes one and makes it the default."""

    def __init__(self, path):
        try:
            self._cdll = ctypes.CDLL(path)
        except OSError as error:
            raise LibraryNotFound(f"cannot load the Quorvel module {path!r}: {error}") from error
        self.path = path
        double_p, int32_p = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_int32)
        self._chua_like_norm = self._function("chua_like_norm", double_p, int32_p)
        self._norm_lapl_graph = self._function("norm_lapl_graph", double_p, double_p, int32_p)
        self._norm_2 = self._function("norm_2", double_p, double_p, int32_p)

    def _function(self, name, *argtypes):
        try:
            function = getattr(self._cdll, name)
        except AttributeError:
            raise LibraryNotFound(f"{self.path!r} is not a Quorvel module: it does not export {name}") from None
        function.argtypes = argtypes
        function.restype = None
        return function

    def chua_like_norm(self, W):
        """Replaces W by the shared-neighbour similarity of its nodes: only
        which off-diagonal entries are > 0 matters (NaN is not, +inf is);
        the result is symmetric with a zero diagonal. Returns W."""
        n = _square_matrix(W)
        self._chua_like_norm(_doubles(W), ctypes.byref(ctypes.c_int32(n)))
        return W

    def norm_lapl_graph(self, W, d):
        """Multiplies W[i, j] by d[i], then by d[j], rounding after each.
        Returns W."""
        n = _square_matrix(W)
        factors = _factors(d, n)
        self._norm_lapl_graph(_doubles(W), _doubles(factors), ctypes.byref(ctypes.c_int32(n)))
        return W

    def norm_2(self, W, d):
        """Multiplies W[i, j] by d[i]. Returns W."""
        n = _square_matrix(W)
        factors = _factors(d, n)
        self._norm_2(_doubles(W), _doubles(factors), ctypes.byref(ctypes.c_int32(n)))
        return W


_default = None


def load(path=None):
    """Loads the module from path, else from $QUORVEL_LIBRARY, else the one
    this package carries, else through the system's loader; makes it the one
    the module-level functions use, and returns it."""
    global _default
    _default = _find(path)
    return _default


def library():
    """The module the module-level functions use, loaded on first need."""
    return _default if _default is not None else load()


def _find(path):
    if path is not None:
        return Library(os.fspath(path))
    from_environment = os.environ.get(ENVIRONMENT_VARIABLE)
    if from_environment:
        return Library(from_environment)
    if PACKAGED_MODULE.is_file():
        return Library(str(PACKAGED_MODULE))
    try:
        return Library(SYSTEM_NAME)
    except LibraryNotFound as error:
        raise LibraryNotFound(
            f"cannot find the Quorvel module: pass its path to quorvel.load(), set {ENVIRONMENT_VARIABLE}, "
            f"or install it where the system's loader looks for {SYSTEM_NAME} ({error})"
        ) from None


def chua_like_norm(W):
    return library().chua_like_norm(W)


def norm_lapl_graph(W, d):
    return library().norm_lapl_graph(W, d)


def norm_2(W, d):
    return library().norm_2(W, d)


chua_like_norm.__doc__ = Library.chua_like_norm.__doc__
norm_lapl_graph.__doc__ = Library.norm_lapl_graph.__doc__
norm_2.__doc__ = Library.norm_2.__doc__


def _square_matrix(W):
    """Checks W is what the library can rewrite in place; returns n."""
    if not isinstance(W, np.ndarray):
        raise TypeError(f"W must be a numpy.ndarray of float64, not {type(W).__name__}")
    if isinstance(W, np.ma.MaskedArray):
        raise TypeError("W is a masked array, but the library would ignore its mask: pass W.filled(value)")
    if W.dtype != np.dtype(np.float64):
        raise TypeError(f"W must have dtype float64 (native byte order), not {W.dtype}")
    if W.ndim != 2 or W.shape[0] != W.shape[1]:
        raise ValueError(f"W must be a square n x n matrix, not of shape {W.shape}")
    if not W.flags.f_contiguous:
        raise ValueError("W must be column-major and contiguous: pass numpy.asfortranarray(W)")
    if not W.flags.aligned:
        raise ValueError("W must be aligned in memory")
    if not W.flags.writeable:
        raise ValueError("W is read-only, but the routines rewrite it in place")
    if W.shape[0] > _INT32_MAX:
        raise ValueError(f"W has dimension {W.shape[0]}, beyond the library's limit of {_INT32_MAX}")
    return W.shape[0]


def _factors(d, n):
    """Checks d is n real factors; returns them as a fresh float64 vector.

    Always a copy: d may be a view of W itself (a column, say), which the
    routine overwrites while it reads the factors, or unaligned; n doubles
    cost nothing beside the n x n matrix."""
    if isinstance(d, np.ma.MaskedArray):
        raise TypeError("d is a masked array, but the library would ignore its mask: pass d.filled(value)")
    try:
        factors = np.asarray(d)
    except (ValueError, TypeError) as error:
        raise ValueError(f"d must be a vector of {n} real numbers: {error}") from None
    if factors.dtype.kind not in "biuf":
        raise TypeError(f"d must hold real numbers, not {factors.dtype}")
    if factors.ndim != 1:
        raise ValueError(f"d must be a vector, not of shape {factors.shape}")
    if factors.shape[0] != n:
        raise ValueError(f"d must have one factor per node, {n}, not {factors.shape[0]}")
    return np.array(factors, dtype=np.float64, order="C", copy=True)


def _doubles(array):
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
