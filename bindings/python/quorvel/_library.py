"""Loading the Quorvel module through ctypes and calling its three matrix
routines on arrays checked and prepared by _arrays; a scipy.sparse W (or a
networkx or igraph graph, taken as one) goes to the sparse companion
library instead, through _sparse and _companion, as do the calls with
progress."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import Optional, Union

import numpy as np

from . import (_arrays, _companion, _dense_selection, _graphs, _orientation, _selection, _sparse, _sparse_checks,
               _threads)
from ._platform import MODULE_FILE
from ._types import Factors, Form, Jobs, Matrix, Neighbourhoods, Result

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
is then refused. Its structure is checked before anything is converted
(indptr, indices and their lengths; see the README), and a corrupt one is
refused with a ValueError. A networkx Graph or DiGraph is taken as
networkx.to_scipy_sparse_array(G) (row i, column j: the edge i -> j, so
column k holds k's in-neighbours), an igraph.Graph as its weighted
adjacency in the same orientation (attribute "weight" if the graph is
weighted, else 1; an undirected graph symmetric), and either gives a
csc_array. scipy is needed only then. n_jobs threads share the sparse work,
as joblib reads it (None or 1: one; -1 every core, -2 all but one), never
more than the cores or the columns, with the same bits for any number; a
dense W is worked on in the calling thread.

progress=True writes the columns done to stderr as the work goes (a dense W
then goes through the companion library, with the same bits). A sparse call,
and a dense one with progress, stops on Ctrl-C with KeyboardInterrupt,
holding no memory."""


class LibraryNotFound(OSError):
    """The Quorvel module could not be loaded."""


class Library:
    """A loaded Quorvel module. Its methods are the routines, as the
    module-level functions are; load() makes one and makes it the default."""

    def __init__(self, path: str) -> None:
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

    def companion(self) -> _companion.Companion:
        """The sparse companion library, loaded on first need: the one beside
        this module, else the one the package carries, else the system's."""
        if self._companion is None:
            self._companion = _companion.find(self.path, LibraryNotFound)
        return self._companion

    def chua_like_norm(self, W: Matrix, out: Optional[np.ndarray] = None, *, n_jobs: Jobs = 1,
                       min_weight: float = 0.0, min_shared: int = 0, form: Form = "full",
                       neighbourhoods: Optional[Neighbourhoods] = None, progress: bool = False) -> Result:
        caller = "chua_like_norm"
        W = _graphs.as_matrix(W, caller)
        kept = _selection.selection(form, min_weight, min_shared, caller)
        rows = _orientation.reads_rows(neighbourhoods, caller)
        if _sparse_checks.is_sparse(W):
            _no_out(out, caller)
            matrix = _sparse.columns(W, caller, rows=bool(rows))
            if rows is None:
                _orientation.warn_of_rows(_orientation.sparse_row_wise(matrix), caller)
            threads = _threads.threads(n_jobs, matrix.n, caller)
            arrays = self.companion().similarity(matrix, threads, kept, progress, caller)
            return _sparse.result(W, matrix.n, *arrays)
        _threads.threads(n_jobs, 1, caller)
        result = _oriented_copy(_arrays.checked_matrix(W, out, caller), out, rows, caller)
        if rows is None:
            _orientation.warn_of_rows(_orientation.dense_row_wise(result), caller)
        degree = None if kept.keeps_everything else _dense_selection.degrees(result)  # before W is rewritten
        if progress:
            self.companion().dense(caller, result, None, progress, caller)
        else:
            self._chua_like_norm(_doubles(result), _dimension(result))
        return result if degree is None else _dense_selection.apply(result, kept, degree)

    def norm_lapl_graph(self, W: Matrix, d: Factors, out: Optional[np.ndarray] = None, *, n_jobs: Jobs = 1,
                        progress: bool = False) -> Result:
        return self._scaling("norm_lapl_graph", self._norm_lapl_graph, W, d, out, n_jobs, progress)

    def norm_2(self, W: Matrix, d: Factors, out: Optional[np.ndarray] = None, *, n_jobs: Jobs = 1,
               progress: bool = False) -> Result:
        return self._scaling("norm_2", self._norm_2, W, d, out, n_jobs, progress)

    def _scaling(self, caller, routine, W, d, out, n_jobs, progress):
        """A sparse W: every stored entry of its canonical copy scaled;
        stored entries stay stored, even where they become 0, and unstored
        ones stay 0. A dense W: every argument checked before anything is
        written, then the routine on the array to rewrite."""
        W = _graphs.as_matrix(W, caller)
        if _sparse_checks.is_sparse(W):
            _no_out(out, caller)
            matrix = _sparse.canonical(W, caller)
            factors = _arrays.factors(d, matrix.n, caller)
            threads = _threads.threads(n_jobs, matrix.n, caller)
            values = self.companion().scaled(matrix, factors, caller == "norm_lapl_graph", threads, progress, caller)
            return _sparse.result(W, matrix.n, matrix.column_start, matrix.rows, values)
        _threads.threads(n_jobs, 1, caller)
        matrix = _arrays.checked_matrix(W, out, caller)
        factors = _arrays.factors(d, matrix.shape[0], caller)
        result = _arrays.result_array(matrix, out, caller)
        if progress:
            return self.companion().dense(caller, result, factors, progress, caller)
        routine(_doubles(result), _doubles(factors), _dimension(result))
        return result

    chua_like_norm.__doc__ = f"""The shared-neighbour similarity of W's nodes: only which off-diagonal
entries are > 0 matters (NaN is not, +inf is), and node k's neighbourhood is
read from column k (each node counted as its own neighbour); the result is
symmetric with a zero diagonal.

neighbourhoods="rows" reads node i's neighbourhood from row i instead, as
graphs built row by row hold it (kneighbors_graph, a directed networkx or
igraph graph of edges i -> neighbour): the bits of passing W's transpose,
without a copy of a CSR W. Left out, columns are read, with a UserWarning
when W looks built row by row (every row holds the same number k >= 2 of
entries while its columns differ); neighbourhoods="columns" silences it.
knn_graph(indices) makes a graph that needs neither.

min_shared=m keeps only the pairs that share at least m neighbours, and
min_weight=w only those whose weight is >= w; a pair is kept when both hold
(0 and 1 keep every pair sharing a neighbour). form="upper" keeps the
strict upper triangle only (row < column). For a sparse W (or a graph) the
pruning happens while counting, so memory follows what is kept, and only
the kept pairs are stored, each with its bits; for a dense W the pairs left
out become 0.0, and form="upper" zeroes the lower triangle, so that the
dense result equals the sparse one's toarray() bit for bit.

{_RESULT}"""

    norm_lapl_graph.__doc__ = f"""diag(d) @ W @ diag(d): W[i, j] multiplied by d[i], then by d[j], rounding
after each. d is n real factors, none of them NaN: a vector, an (n, 1) or
(1, n) array, matrix or scipy.sparse matrix, such as 1 / S.sum(axis=1) of a
scipy matrix; lapl_factors(W) gives degree**-0.5 with 0 for an isolated
node.

{_RESULT}"""

    norm_2.__doc__ = f"""diag(d) @ W: W[i, j] multiplied by d[i]. d is n real factors, as for
norm_lapl_graph; norm_2_factors(W) gives 1 / degree with 0 for an isolated
node, which makes every other row sum to one.

{_RESULT}"""


_default = None


def load(path: Union[str, os.PathLike, None] = None) -> Library:
    """Loads the module from path, else from $QUORVEL_LIBRARY, else the one
    this package carries, else through the system's loader; makes it the one
    the module-level functions use, and returns it."""
    global _default
    _default = _find(path)
    return _default


def library() -> Library:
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


def chua_like_norm(W: Matrix, out: Optional[np.ndarray] = None, *, n_jobs: Jobs = 1, min_weight: float = 0.0,
                   min_shared: int = 0, form: Form = "full", neighbourhoods: Optional[Neighbourhoods] = None,
                   progress: bool = False) -> Result:
    return library().chua_like_norm(W, out, n_jobs=n_jobs, min_weight=min_weight, min_shared=min_shared, form=form,
                                    neighbourhoods=neighbourhoods, progress=progress)


def norm_lapl_graph(W: Matrix, d: Factors, out: Optional[np.ndarray] = None, *, n_jobs: Jobs = 1,
                    progress: bool = False) -> Result:
    return library().norm_lapl_graph(W, d, out, n_jobs=n_jobs, progress=progress)


def norm_2(W: Matrix, d: Factors, out: Optional[np.ndarray] = None, *, n_jobs: Jobs = 1,
           progress: bool = False) -> Result:
    return library().norm_2(W, d, out, n_jobs=n_jobs, progress=progress)


chua_like_norm.__doc__ = Library.chua_like_norm.__doc__
norm_lapl_graph.__doc__ = Library.norm_lapl_graph.__doc__
norm_2.__doc__ = Library.norm_2.__doc__


def _oriented_copy(matrix, out, rows, caller):
    """The array the routine rewrites (as _arrays.result_array gives it),
    holding matrix, or with rows its transpose: made transposed when it is
    a new copy, transposed in place when it is out."""
    if rows and out is None:
        return _arrays.result_array(matrix.T, None, caller)
    result = _arrays.result_array(matrix, out, caller)
    if rows:
        _orientation.transpose_in_place(result)
    return result


def _no_out(out, caller):
    """A sparse W takes no out."""
    if out is not None:
        raise TypeError(f"{caller}: out= is for a dense W: a sparse W gives a new sparse result, and its own arrays "
                        f"stay as they were")


def _doubles(array):
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def _dimension(array):
    return ctypes.byref(ctypes.c_int32(array.shape[0]))
