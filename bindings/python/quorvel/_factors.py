"""The two usual factor vectors, from the degrees of W's nodes."""

from __future__ import annotations

import numpy as np

from . import _arrays, _graphs, _sparse, _sparse_checks
from ._library import library
from ._types import Matrix

_DEGREE = """The degree of node i is the sum of row i: W[i, 0] + W[i, 1] + ... +
    W[i, n - 1], added in that order from 0.0, each addition rounded to
    double, computed by the companion library, so that a dense W, the same
    W in any sparse format, and any memory layout give the same bits (a
    sparse W's repeats count as their sum in storage order, as W.toarray()
    adds them). numpy's W.sum(axis=1) adds in another order and may differ
    in the last bit. For a symmetric W the row and column sums are equal."""


def lapl_factors(W: Matrix) -> np.ndarray:
    return _with_degree(W, "lapl_factors", lambda degree: 1 / np.sqrt(degree))


def norm_2_factors(W: Matrix) -> np.ndarray:
    return _with_degree(W, "norm_2_factors", lambda degree: 1 / degree)


lapl_factors.__doc__ = f"""degree**-0.5 (as 1 / sqrt(degree)) for each node, the factors of
    norm_lapl_graph's symmetric normalisation; 0 for a node of degree 0.

    {_DEGREE}

    A node whose row sums to 0 gets factor 0, so its row and column of the
    result are 0, not NaN. Negative or NaN sums are left to the arithmetic
    (NaN, with numpy's warning; norm_lapl_graph refuses NaN factors), as is
    +inf (0). W is any real square array-like, a scipy.sparse matrix or
    array, or a networkx graph, and is only read; a dense W that is not
    column-major float64 is copied once."""

norm_2_factors.__doc__ = f"""1 / degree for each node, the factors with which norm_2 makes every
    row of W sum to one (the steps of a random walk); 0 for a node of
    degree 0, whose row then stays 0 instead of NaN.

    {_DEGREE}

    The degree is the row sum, since norm_2 scales rows. Negative sums give
    negative factors and NaN gives NaN (which norm_2 refuses), as the
    arithmetic does. W is as for lapl_factors."""


def _with_degree(W, caller, factor):
    degree = _degree(W, caller)
    with np.errstate(divide="ignore"):
        return np.where(degree == 0, 0.0, factor(degree))


def _degree(W, caller):
    W = _graphs.as_matrix(W, caller)
    if _sparse_checks.is_sparse(W):
        matrix = _sparse.columns(W, caller)
        return library().companion().row_sums(matrix, caller)
    matrix = _arrays.square_matrix(W, caller)
    if not (matrix.dtype == np.float64 and matrix.flags.f_contiguous and matrix.flags.aligned):
        matrix = _arrays.result_array(matrix, None, caller)  # the one copy, refused by name past memory
    return library().companion().dense_row_sums(matrix, caller)
