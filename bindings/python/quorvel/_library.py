"""Loading the Quorvel module through ctypes and calling its three matrix
routines on arrays checked and prepared by _arrays; a scipy.sparse W goes
to the sparse companion library instead, through _sparse and _companion."""

import ctypes
import os
from pathlib import Path

from . import _arrays, _companion, _sparse
from ._platform import MODULE_FILE

ENVIRONMENT_VARIABLE = "QUORVEL_LIBRARY"
PACKAGED_MODULE = Path(__file__).with_name(MODULE_FILE)

_RESULT = """Returns a new column-major (Fortran-ordered) float64 array and leaves W as
it was; W may be anything numpy.asarray takes (any order, any real dtype,
bool, nested lists), and is copied once. With out=, the result is written
into out instead, and out is returned: a writeable, aligned, column-major
float64 array of W's shape, which may be W itself to rewrite W in place with
no copy at all.

A scipy.sparse W (any format; a matrix or an array) gives a new sparse
result of the same flavour, csc_matrix or csc_array, with sorted rows; out=
is then refused, and n_jobs threads share the work (default 1; -1 every
core), with the same bits for any number. scipy is needed only then. A
dense W is worked on in the calling thread, whatever n_jobs says."""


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
        self._companion = None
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

    def companion(self):
        """The sparse companion library, loaded on first need: the one beside
        this module, else the one the package carries, else the system's."""
        if self._companion is None:
            self._companion = _companion.find(self.path, LibraryNotFound)
        return self._companion

    def chua_like_norm(self, W, out=None, *, n_jobs=1):
        if _sparse.is_sparse(W):
            threads = _sparse_arguments(out, n_jobs)
            matrix = _sparse.columns(W)
            return _sparse.result(W, matrix.n, *self.companion().similarity(matrix, threads))
        result = _arrays.result_array(_arrays.checked_matrix(W, out), out)
        self._chua_like_norm(_doubles(result), _dimension(result))
        return result

    def norm_lapl_graph(self, W, d, out=None, *, n_jobs=1):
        if _sparse.is_sparse(W):
            return self._sparse_scaling(W, d, out, n_jobs, both=True)
        result, factors = _scaling_arguments(W, d, out)
        self._norm_lapl_graph(_doubles(result), _doubles(factors), _dimension(result))
        return result

    def norm_2(self, W, d, out=None, *, n_jobs=1):
        if _sparse.is_sparse(W):
            return self._sparse_scaling(W, d, out, n_jobs, both=False)
        result, factors = _scaling_arguments(W, d, out)
        self._norm_2(_doubles(result), _doubles(factors), _dimension(result))
        return result

    def _sparse_scaling(self, W, d, out, n_jobs, both):
        """Every stored entry of W's canonical copy scaled; stored entries stay
        stored, even where they become 0, and unstored ones stay 0."""
        threads = _sparse_arguments(out, n_jobs)
        factors = _arrays.factors(d, _sparse.checked(W).shape[0])
        csc, matrix = _sparse.canonical(W)
        values = self.companion().scaled(matrix, factors, both, threads)
        return _sparse.result(W, matrix.n, csc.indptr, csc.indices, values)

    chua_like_norm.__doc__ = f"""The shared-neighbour similarity of W's nodes: only which off-diagonal
entries are > 0 matters (NaN is not, +inf is), and node k's neighbourhood is
read from column k; the result is symmetric with a zero diagonal.

{_RESULT}"""

    norm_lapl_graph.__doc__ = f"""diag(d) @ W @ diag(d): W[i, j] multiplied by d[i], then by d[j], rounding
after each. d is n real factors: a vector, an (n, 1) or (1, n) array, or a
matrix such as 1 / S.sum(axis=1) of a scipy matrix; lapl_factors(W) gives
degree**-0.5 with 0 for an isolated node.

{_RESULT}"""

    norm_2.__doc__ = f"""diag(d) @ W: W[i, j] multiplied by d[i]. d is n real factors, as for
norm_lapl_graph; norm_2_factors(W) gives 1 / degree with 0 for an isolated
node, which makes every other row sum to one.

{_RESULT}"""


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
        return Library(MODULE_FILE)
    except LibraryNotFound as error:
        raise LibraryNotFound(
            f"cannot find the Quorvel module: pass its path to quorvel.load(), set {ENVIRONMENT_VARIABLE}, "
            f"or install it where the system's loader looks for {MODULE_FILE} ({error})"
        ) from None


def chua_like_norm(W, out=None, *, n_jobs=1):
    return library().chua_like_norm(W, out, n_jobs=n_jobs)


def norm_lapl_graph(W, d, out=None, *, n_jobs=1):
    return library().norm_lapl_graph(W, d, out, n_jobs=n_jobs)


def norm_2(W, d, out=None, *, n_jobs=1):
    return library().norm_2(W, d, out, n_jobs=n_jobs)


chua_like_norm.__doc__ = Library.chua_like_norm.__doc__
norm_lapl_graph.__doc__ = Library.norm_lapl_graph.__doc__
norm_2.__doc__ = Library.norm_2.__doc__


def _sparse_arguments(out, n_jobs):
    """The threads to use for a sparse W, which takes no out."""
    if out is not None:
        raise TypeError("out= is for a dense W: a sparse W gives a new sparse result, and its own arrays stay as "
                        "they were")
    return _companion.jobs(n_jobs)


def _scaling_arguments(W, d, out):
    """Every argument checked before anything is written; then the array to
    rewrite and the factors."""
    matrix = _arrays.checked_matrix(W, out)
    factors = _arrays.factors(d, matrix.shape[0])
    return _arrays.result_array(matrix, out), factors


def _doubles(array):
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def _dimension(array):
    return ctypes.byref(ctypes.c_int32(array.shape[0]))
