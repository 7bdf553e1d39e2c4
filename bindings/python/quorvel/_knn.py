"""A neighbour index, as the nearest-neighbour tools give it (an (m, k)
array whose row p lists the ids of p's k nearest neighbours: scipy's
cKDTree.query, scikit-learn's kneighbors, pynndescent, faiss), as the
sparse graph the routines read: column p holding p's neighbours."""

from __future__ import annotations

import importlib
import numbers
from typing import Optional

import numpy as np

from . import _allocation, _arrays
from ._sparse_checks import INDEX_KINDS, INT32_MAX
from ._types import Indices, Result

CALLER = "knn_graph"
MISSING = -1  # what faiss and others write where a row has fewer than k neighbours


def knn_graph(indices: Indices, n: Optional[int] = None) -> Result:
    """The n x n graph of a neighbour index, as a scipy.sparse.csc_array of
    float64: column p holds 1.0 in the row of each id in indices[p], rows
    sorted, so that node p's neighbourhood is column p, as chua_like_norm
    reads it (no neighbourhoods= needed).

    indices is an (m, k) array of integers (any integer dtype; floats are
    refused even when they hold whole numbers, since a float index is
    usually a distance passed by mistake), 0-based ids of other nodes: row p
    lists p's neighbours, in any order. -1 marks a missing neighbour and is
    skipped. A node's own id may appear (most tools list it first) and is
    stored as given: the similarity counts each node as its own neighbour
    anyway, so it changes nothing there. An id repeated within a row is
    stored once, with value 1.0.

    n (default m) is the number of nodes, at least m: ids of nodes that
    have no row of their own (columns m .. n - 1, which stay empty) may
    then appear. Every id must lie in 0 .. n - 1. The graph is not made
    symmetric: p listing q says nothing of q listing p.

    indices is only read. Refusals are TypeError or ValueError starting
    with "knn_graph: "."""
    ids = _checked_indices(indices)
    m, k = ids.shape
    n = _checked_n(n, m)
    _check_ids(ids, n)
    ordered = np.sort(ids.astype(np.int64), axis=1)  # a copy, so indices is never written
    kept = ordered != MISSING
    kept[:, 1:] &= ordered[:, 1:] != ordered[:, :-1]  # a repeat stored once
    counts = kept.sum(axis=1)
    index = np.int32 if counts.sum() <= INT32_MAX else np.int64  # scipy wants one type for both index arrays
    column_start = _allocation.empty(n + 1, index, "knn_graph", "column starts")
    column_start[0] = 0
    np.cumsum(counts, out=column_start[1:m + 1])
    column_start[m + 1:] = column_start[m]
    rows = ordered[kept].astype(index)  # row by row: column by column of the graph, each sorted
    sparse = importlib.import_module("scipy.sparse")
    graph = sparse.csc_array((np.ones(len(rows)), rows, column_start), shape=(n, n), copy=False)
    graph.has_canonical_format = True
    return graph


def _checked_indices(indices):
    ids = _arrays.plain_array(indices, "indices", CALLER, "-1", "an (m, k) array of neighbour ids")
    if ids.dtype.kind not in INDEX_KINDS:
        raise TypeError(f"{CALLER}: indices must hold integer ids, not {ids.dtype} (a float array may be "
                        f"distances; convert ids with indices.astype(int) if they really are ids)")
    if ids.ndim != 2:
        raise ValueError(f"{CALLER}: indices must be two-dimensional, an (m, k) array whose row p lists node p's "
                         f"k neighbours, not of shape {ids.shape}")
    return ids


def _checked_n(n, m):
    if n is None:
        n = m
    elif isinstance(n, (bool, np.bool_)) or not isinstance(n, numbers.Integral):
        raise TypeError(f"{CALLER}: n must be a whole number of nodes, not {type(n).__name__}")
    if n < m:
        raise ValueError(f"{CALLER}: n must be at least the number of rows of indices, {m}, not {n}")
    if n > INT32_MAX:
        raise ValueError(f"{CALLER}: n is {n}, beyond the library's limit of {INT32_MAX} nodes")
    return int(n)


def _check_ids(ids, n):
    """Every id in 0 .. n - 1, or -1."""
    if ids.size == 0:
        return
    wrong = (ids >= n) | ((ids < 0) & (ids != MISSING)) if ids.dtype.kind == "i" else ids >= n
    if wrong.any():
        p, j = np.unravel_index(int(np.argmax(wrong)), ids.shape)
        raise ValueError(f"{CALLER}: indices[{p}, {j}] is {ids[p, j]}, not a node id in 0 .. {n - 1} "
                         f"(nor -1, which marks a missing neighbour)")
