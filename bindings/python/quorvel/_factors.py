"""The two usual factor vectors, from the degrees of W's nodes."""

import numpy as np

from . import _arrays, _sparse

# Rows summed per block of about this many elements (8 MiB of doubles).
_BLOCK = 2**20


def lapl_factors(W):
    """degree**-0.5 (as 1 / sqrt(degree)) for each node, the factors of
    norm_lapl_graph's symmetric normalisation; 0 for a node of degree 0.

    The degree of node i is the sum of row i, W.sum(axis=1) (for a symmetric
    W the same as its column). A node whose row sums to 0 gets factor 0, so
    its row and column of the result are 0, not NaN. Negative or NaN sums
    are left to the arithmetic (NaN, with numpy's warning), as is +inf (0).
    W is any real square array-like, or a scipy.sparse matrix or array, and
    is only read."""
    degree = _degree(W)
    with np.errstate(divide="ignore"):
        return np.where(degree == 0, 0.0, 1 / np.sqrt(degree))


def norm_2_factors(W):
    """1 / degree for each node, the factors with which norm_2 makes every
    row of W sum to one (the steps of a random walk); 0 for a node of
    degree 0, whose row then stays 0 instead of NaN.

    The degree is the row sum, since norm_2 scales rows: W.sum(axis=1).
    Negative sums give negative factors and NaN gives NaN, as the arithmetic
    does. W is any real square array-like, or a scipy.sparse matrix or
    array, and is only read."""
    degree = _degree(W)
    with np.errstate(divide="ignore"):
        return np.where(degree == 0, 0.0, 1 / degree)


def _degree(W):
    """The row sums, each added from the first column to the last, in the
    same order for every layout and for a sparse W (whose unstored zeros
    change no sum), so that a sparse W and its toarray() give the same
    bits. numpy's own sum of a row-major row adds pairwise instead."""
    if _sparse.is_sparse(W):
        return _sparse.row_sums(W)
    matrix = _arrays.square_matrix(W)
    n = matrix.shape[0]
    degree = np.zeros(n)
    rows = max(1, _BLOCK // max(n, 1))
    for first in range(0, n, rows):
        block = matrix[first:first + rows]
        degree[first:first + rows] = np.cumsum(block, axis=1, dtype=np.float64)[:, -1]  # cumsum adds in order
    return degree
