"""What the routines take and give when W is a scipy.sparse matrix or array.

scipy is never imported here: a sparse W can only exist once its caller has
imported scipy.sparse, so the module is taken from sys.modules.

W reaches the companion library in compressed sparse columns (CSC): int64
column starts, int32 rows, float64 values. What is copied, and only where W
differs from that:
- a W in another format is converted once, by scipy's tocsc();
- the column starts (n + 1 of them) when scipy holds them as int32, the rows
  when it holds them as int64, the values when they are not float64.
A CSC W of float64 values with int64 column starts is therefore read where it
lies. Results are built around the arrays the library filled, not copied.
"""

import sys

import numpy as np

from . import _arrays


def is_sparse(value):
    """Whether value is a scipy.sparse matrix or array."""
    sparse = sys.modules.get("scipy.sparse")
    return sparse is not None and sparse.issparse(value)


class Columns:
    """An n x n matrix in compressed sparse columns, as the library reads it."""

    def __init__(self, n, column_start, rows, values):
        self.n, self.column_start, self.rows, self.values = n, column_start, rows, values


def checked(W):
    """W's shape and dtype checked, before anything is converted."""
    if len(W.shape) != 2 or W.shape[0] != W.shape[1]:
        raise ValueError(f"W must be a square n x n matrix, not of shape {W.shape}")
    if W.shape[0] > _arrays.INT32_MAX:
        raise ValueError(f"W has dimension {W.shape[0]}, beyond the library's limit of {_arrays.INT32_MAX}")
    if W.dtype.kind not in _arrays.REAL_KINDS:
        raise TypeError(f"W must hold real numbers, not {W.dtype}")
    return W


def columns(W):
    """W as the similarity reads it. Duplicates stay as they are, and the
    library adds them up in storage order in float64, as W.toarray() does;
    for other dtypes they are summed first in W's own dtype, the way
    toarray() adds them (int8 wraps around, float32 rounds), on a copy."""
    csc = checked(W).tocsc()  # W itself when it is CSC already
    if csc.dtype != np.float64 and not csc.has_canonical_format:
        csc = csc.copy() if csc is W else csc
        csc.sum_duplicates()
    return _columns(csc)


def canonical(W):
    """A CSC copy of W with sorted rows and duplicates summed (as scipy's
    sum_duplicates adds them, in W's own dtype), and its columns; W itself
    is left as it was. The scalings keep this structure for their result."""
    checked(W)
    csc = W.copy() if W.format == "csc" else W.tocsc()
    csc.sum_duplicates()
    return csc, _columns(csc)


def _columns(csc):
    n = csc.shape[0]
    starts, rows = csc.indptr, csc.indices
    # Arrays scipy would take but the library would misread.
    if (len(starts) != n + 1 or (n > 0 and (starts[0] < 0 or starts[-1] > min(len(rows), len(csc.data))))
            or np.any(starts[1:] < starts[:-1]) or (len(rows) > 0 and (rows.min() < 0 or rows.max() >= n))):
        raise ValueError("W's compressed columns are inconsistent (indptr and indices do not describe the matrix)")
    return Columns(n, np.ascontiguousarray(starts, dtype=np.int64), np.ascontiguousarray(rows, dtype=np.int32),
                   np.ascontiguousarray(csc.data, dtype=np.float64))


def result(W, n, column_start, rows, values):
    """A CSC result of W's flavour (csc_array for a sparse array, csc_matrix
    for a sparse matrix) around the given arrays, which it shares. scipy
    wants one dtype for indices and indptr: int32 when the entries fit, the
    column starts then copied (n + 1); else int64, the rows then copied."""
    if column_start[-1] <= _arrays.INT32_MAX:
        indptr, indices = column_start.astype(np.int32, copy=False), rows.astype(np.int32, copy=False)
    else:
        indptr, indices = column_start.astype(np.int64, copy=False), rows.astype(np.int64)
    sparse = sys.modules["scipy.sparse"]
    flavour = sparse.csc_array if _is_array(W) else sparse.csc_matrix
    made = flavour((values, indices, indptr), shape=(n, n), copy=False)
    made.has_canonical_format = True  # sorted rows, each stored once
    return made


def _is_array(W):
    sparse = sys.modules["scipy.sparse"]
    sparray = getattr(sparse, "sparray", None)
    if sparray is None:  # scipy before 1.11 names the class privately
        from scipy.sparse._arrays import _sparray as sparray
    return isinstance(W, sparray)


def row_sums(W):
    """Each row of W added up from its first column to its last, starting
    from 0.0, after duplicates are summed: the order in which the dense
    helper adds the densified matrix's rows, so the two give the same bits."""
    csc, matrix = canonical(W)
    return np.bincount(matrix.rows, weights=matrix.values, minlength=matrix.n)
