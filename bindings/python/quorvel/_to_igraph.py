"""A similarity as an undirected weighted igraph graph, for igraph's
community detection (community_leiden, community_multilevel, ...).
python-igraph is imported only here, when asked for."""

from __future__ import annotations

import importlib

import numpy as np

from . import _arrays, _sparse, _sparse_checks
from ._types import Graph, Result

CALLER = "to_igraph"


def to_igraph(S: Result) -> Graph:
    """S, a similarity as chua_like_norm gives it, as an undirected
    igraph.Graph of S's n nodes with one edge for each pair (j, k) holding
    a nonzero weight, its value in the edge attribute "weight".

    S may be sparse (any scipy.sparse format), in either form: both
    triangles (form="full"), then symmetric, or the strict upper triangle
    only (form="upper"); each pair becomes one edge, read from the upper
    triangle, without making S dense. A dense S must be symmetric. The
    diagonal (0 in a similarity) and stored zeros give no edge. Edges come
    column by column of the upper triangle, each column's rows in
    increasing order. S is only read.

    Needs python-igraph (Debian: python3-igraph; pip install igraph)."""
    try:
        igraph = importlib.import_module("igraph")
    except ImportError:
        raise ImportError(f"{CALLER} needs python-igraph: install the Debian package python3-igraph, or "
                          f"pip install igraph") from None
    n, rows, columns, weights = _upper_pairs(S)
    edges = np.column_stack([rows, columns])
    return igraph.Graph(n=n, edges=edges, directed=False, edge_attrs={"weight": weights.tolist()})


def _upper_pairs(S):
    """n, and the rows, columns and values of S's nonzero pairs above the
    diagonal, column by column, after checking that S is a similarity in
    one of its forms."""
    if _sparse_checks.is_sparse(S):
        csc = _sparse.canonical(S, CALLER, "S")  # sorted rows, each pair once, repeats added in storage order
        columns = np.repeat(np.arange(csc.n), np.diff(csc.column_start))
        rows, values = csc.rows, csc.values
        below = rows > columns
        if below.any() and not _symmetric(rows, columns, values, csc.n):
            raise ValueError(f"{CALLER}: S must be symmetric (form='full') or hold only its upper triangle "
                             f"(form='upper'), as chua_like_norm gives it")
        upper = (rows < columns) & (values != 0)
        return csc.n, rows[upper], columns[upper], values[upper]
    dense = _arrays.square_matrix(S, CALLER, "S")
    if not np.array_equal(dense, dense.T, equal_nan=True):
        raise ValueError(f"{CALLER}: a dense S must be symmetric, as chua_like_norm gives it")
    n = dense.shape[0]
    columns, rows = np.nonzero(np.triu(dense, k=1).T)  # by column of the upper triangle, rows increasing
    return n, rows, columns, dense[rows, columns].astype(np.float64)


def _symmetric(rows, columns, values, n):
    """Whether the canonical CSC entries (rows, columns, values) of an
    n x n matrix, in order of column then row, are those of its
    transpose."""
    place = columns.astype(np.int64) * n + rows
    mirrored = rows.astype(np.int64) * n + columns  # where each entry lies in the transpose
    order = np.argsort(mirrored, kind="stable")
    return np.array_equal(place, mirrored[order]) and np.array_equal(values, values[order], equal_nan=True)
