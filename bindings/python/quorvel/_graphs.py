"""networkx and igraph graphs, taken as their sparse adjacency arrays.

Neither networkx nor igraph is ever imported here: a graph exists only once
its caller has imported its package, so a networkx graph is recognised
through sys.modules, and an igraph one by the module of its type."""

import importlib
import sys

import numpy as np


def as_matrix(W, caller):
    """A networkx or igraph graph as its weighted adjacency, a csc_array:
    row i, column j holds the weight of the edge i -> j (its "weight"
    attribute, 1 where it has none), rows and columns in the graph's order
    of nodes (G.nodes, vertex ids), so column k holds k's in-neighbours; an
    undirected graph gives a symmetric matrix, a loop once, parallel edges
    their sum. Anything else is returned as it is."""
    if _is_igraph(W):
        return _igraph_matrix(W, caller)
    networkx = sys.modules.get("networkx")
    if networkx is None or not isinstance(W, networkx.Graph):
        return W
    sparse = importlib.import_module("scipy.sparse")  # networkx's conversion needs scipy too
    if len(W) == 0:  # which networkx refuses to convert
        return sparse.csc_array((0, 0))
    try:
        return networkx.to_scipy_sparse_array(W, format="csc")
    except (TypeError, ValueError) as error:
        raise TypeError(f"{caller}: the graph's edge weights must be real numbers ({error})") from None


def _is_igraph(W):
    module = type(W).__module__ or ""
    if module != "igraph" and not module.startswith("igraph."):
        return False
    return isinstance(W, sys.modules["igraph"].Graph)


def _igraph_matrix(g, caller):
    sparse = importlib.import_module("scipy.sparse")
    n = g.vcount()
    edges = np.array(g.get_edgelist(), dtype=np.int64).reshape(-1, 2)
    if g.is_weighted():
        weights = np.asarray(g.es["weight"])
        if weights.dtype.kind not in "biuf" or weights.shape != (len(edges),):  # None, text, complex, lists
            raise TypeError(f"{caller}: the graph's edge weights must be real numbers, one per edge, not "
                            f"{weights.dtype} values")
        weights = weights.astype(np.float64)
    else:
        weights = np.ones(len(edges))
    source, target = edges[:, 0], edges[:, 1]
    if not g.is_directed():  # each edge both ways, a loop once
        between = source != target
        source, target = np.concatenate([source, target[between]]), np.concatenate([target, source[between]])
        weights = np.concatenate([weights, weights[between]])
    return sparse.coo_array((weights, (source, target)), shape=(n, n)).tocsc()
