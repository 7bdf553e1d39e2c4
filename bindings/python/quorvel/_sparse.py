"""What the routines take and give when W is a scipy.sparse matrix or array.

scipy is never imported here: a sparse W can only exist once its caller has
imported scipy.sparse, so the module is taken from sys.modules.

W is checked by _sparse_checks before scipy converts anything, and reaches
the companion library in compressed sparse columns (CSC): int64 column
starts, int32 rows, float64 values. Repeated positions count as their sum in
storage order, as W.toarray() adds them (see _duplicates). What is copied,
and only where W differs from that:
- a CSR or CSC W of float64 values is converted by scipy's tocsc(), which
  keeps each position's repeats in storage order, and the library adds them;
- any other W has its repeats added in its own dtype first, on a copy;
- the column starts (n + 1 of them) when scipy holds them as int32, the rows
  when it holds them as int64, the values when they are not float64.
A CSC W of float64 values with int64 column starts is therefore read where it
lies. Results are built around the arrays the library filled, not copied.
"""

import sys

import numpy as np

from . import _allocation, _duplicates, _sparse_checks


is_sparse = _sparse_checks.is_sparse  # asked of this module by the code that handles sparse input


class Columns:
    """An n x n matrix in compressed sparse columns, as the library reads it."""

    def __init__(self, n, column_start, rows, values):
        self.n, self.column_start, self.rows, self.values = n, column_start, rows, values

    def addresses(self):
        """column_start, rows, values and the number of entries, as the
        library's functions take them."""
        return (self.column_start.ctypes.data, self.rows.ctypes.data, self.values.ctypes.data, len(self.rows))


def columns(W, caller="chua_like_norm", rows=False):
    """W checked, as the similarity and the row sums read it; with rows,
    W's transpose (row i of W as column i), which for a CSR W is its own
    arrays read as CSC. Repeats count as their sum in storage order, in W's
    own dtype (int8 wraps around, float32 rounds), as W.toarray() adds them;
    W's own arrays stay as they are."""
    checked = _sparse_checks.square(W, caller)
    oriented = checked.T if rows else checked
    if oriented.dtype == np.float64 and oriented.format in ("csc", "csr"):
        return _columns(oriented.tocsc(), caller)  # oriented itself, around W's own arrays, when it is CSC already
    return _summed(oriented, caller)


def canonical(W, caller, name="W"):
    """W (checked, and called name) as new compressed columns with sorted
    rows and each position once, repeats added as columns() adds them; W
    itself is left as it was. The scalings keep this structure for their
    result."""
    return _summed(_sparse_checks.square(W, caller, name), caller)


def _summed(checked, caller):
    """checked's entries, in storage order, as new compressed columns with
    each position once."""
    n = checked.shape[0]
    triplets = checked.tocoo(copy=False)  # in storage order: scipy expands, it does not sort
    positions, sums = _duplicates.added_in_storage_order(triplets.row, triplets.col, triplets.data, n)
    column_start = _allocation.empty(n + 1, np.int64, caller, "column starts")
    column_start[0] = 0
    np.cumsum(np.bincount(positions // n if n else positions, minlength=n), out=column_start[1:])
    return Columns(n, column_start, (positions % n if n else positions).astype(np.int32),
                   sums.astype(np.float64, copy=False))


def _columns(csc, caller):
    return Columns(csc.shape[0], _as(csc.indptr, np.int64, caller, "column starts"),
                   _as(csc.indices, np.int32, caller, "rows"), _as(csc.data, np.float64, caller, "values"))


def _as(array, dtype, caller, what):
    """array itself when it is contiguous of the dtype, else a copy."""
    if array.dtype == dtype and array.flags.c_contiguous and array.flags.aligned:
        return array
    copy = _allocation.empty(len(array), dtype, caller, what)
    np.copyto(copy, array, casting="unsafe")
    return copy


def result(W, n, column_start, rows, values):
    """A CSC result of W's flavour (csc_array for a sparse array, csc_matrix
    for a sparse matrix) around the given arrays, which it shares. scipy
    wants one dtype for indices and indptr: int32 when the entries fit, the
    column starts then copied (n + 1); else int64, the rows then copied."""
    if column_start[-1] <= _sparse_checks.INT32_MAX:
        indptr, indices = column_start.astype(np.int32, copy=False), rows.astype(np.int32, copy=False)
    else:
        indptr, indices = column_start.astype(np.int64, copy=False), rows.astype(np.int64, copy=False)
    sparse = sys.modules["scipy.sparse"]
    flavour = sparse.csc_array if _is_array(W) else sparse.csc_matrix
    made = flavour((values, indices, indptr), shape=(n, n), copy=False)
    made.has_canonical_format = True  # sorted rows, each stored once
    return made


def _is_array(W):
    """Whether W is a sparse array (its results are csc_array) rather than a
    sparse matrix (csc_matrix)."""
    return _sparse_checks.flavour(W) == "array"
