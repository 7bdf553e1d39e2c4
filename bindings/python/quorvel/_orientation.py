"""Which way W holds each node's neighbourhood: in its column (the
library's own reading, and the default) or in its row, as k-nearest-
neighbour graphs built row by row give it (row i holding i's neighbours).
Reading rows is reading the transpose: for a sparse W no more than a
relabelling of its arrays (a CSR matrix read by rows is the CSC matrix of
its transpose), for a dense W the one copy the call makes anyway.

When the caller does not say, a W that looks built row by row (every row
holds the same number k >= 2 of entries, while its columns hold differing
numbers) draws one warning per call: read by columns, such a graph gives
each node its in-neighbours, which is seldom what was meant."""

import os
import sys
import warnings

import numpy as np

NEIGHBOURHOODS = ("columns", "rows")
_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep
_SAMPLED_ROWS = 8  # looked at before every row is counted
_COUNTED_ENTRIES = 2**16  # the least block of a sparse W's entries whose rows are counted at once


def reads_rows(neighbourhoods, caller):
    """True for "rows", False for "columns", None when the caller did not
    say (columns, and W is looked at)."""
    if neighbourhoods is None:
        return None
    if not isinstance(neighbourhoods, str) or neighbourhoods not in NEIGHBOURHOODS:
        raise ValueError(f"{caller}: neighbourhoods must be 'columns' (column k holds node k's neighbours) or "
                         f"'rows' (row i holds node i's), not {neighbourhoods!r}")
    return neighbourhoods == "rows"


def sparse_row_wise(matrix):
    """row_wise for a _sparse.Columns, whose entries are those it stores.
    Columns alike rule the shape out before any row is counted (a kNN graph
    built column by column, most of all); the rows are counted a block at a
    time, since numpy's bincount copies what it counts into 8 bytes an
    entry, 1.6 GB for a graph of 10^7 nodes and 20 neighbours each."""
    column_counts = np.diff(matrix.column_start)
    if len(column_counts) == 0 or (column_counts == column_counts[0]).all():
        return None
    row_counts = np.zeros(matrix.n, dtype=np.int64)
    block = max(matrix.n, _COUNTED_ENTRIES)  # the counts of a block take 8 n bytes anyway
    for first in range(0, len(matrix.rows), block):
        row_counts += np.bincount(matrix.rows[first:first + block], minlength=matrix.n)
    return row_wise(row_counts, column_counts)


def dense_row_wise(matrix):
    """row_wise for a square array, whose entries are its nonzero ones.
    Most graphs are ruled out by a few rows spread over the matrix that
    already differ; only the rest are counted row by row and column by
    column, a column at a time, with scratch for one column (numpy's
    reductions over a block of columns would hold several times the
    block)."""
    n = matrix.shape[0]
    sampled = [np.count_nonzero(matrix[i]) for i in np.linspace(0, n - 1, min(n, _SAMPLED_ROWS), dtype=np.int64)]
    if n == 0 or sampled[0] < 2 or any(count != sampled[0] for count in sampled):
        return None
    rows, columns = np.zeros(n, dtype=np.int64), np.zeros(n, dtype=np.int64)
    for k in range(n):
        held = matrix[:, k] != 0
        rows += held
        columns[k] = np.count_nonzero(held)
    return row_wise(rows, columns)


def row_wise(row_counts, column_counts):
    """k when every row holds k >= 2 entries and the columns differ (W
    looks built row by row), else None."""
    if len(row_counts) == 0 or row_counts[0] < 2 or (row_counts != row_counts[0]).any():
        return None
    return None if (column_counts == column_counts[0]).all() else int(row_counts[0])


def warn_of_rows(k, caller):
    """The warning for a W whose every row holds k entries (from row_wise);
    nothing for None."""
    if k is None:
        return
    warnings.warn(f"{caller}: every row of W holds {k} entries and its columns do not, as in a neighbour graph "
                  f"built row by row; the similarity reads node k's neighbours from column k "
                  f"(neighbourhoods='columns', which would give in-neighbours here): pass neighbourhoods='rows' to "
                  f"read them from rows, or neighbourhoods='columns' to keep columns without this warning",
                  UserWarning, stacklevel=_callers_level())


def transpose_in_place(array):
    """A square array transposed where it lies, a row at a time, with
    scratch for one row instead of a second matrix."""
    for i in range(array.shape[0] - 1):
        above = array[i, i + 1:].copy()
        array[i, i + 1:] = array[i + 1:, i]
        array[i + 1:, i] = above


def _callers_level():
    """The stacklevel that names the first frame outside this package:
    the user's call, however deep in the package the warning is raised."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE):
        frame, level = frame.f_back, level + 1
    return level
