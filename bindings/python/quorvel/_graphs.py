"""networkx graphs, taken as their sparse adjacency arrays.

networkx is never imported here: a graph exists only once its caller has
imported networkx, so the module is taken from sys.modules."""

import importlib
import sys


def as_matrix(W, caller):
    """A networkx Graph or DiGraph (or multigraph, whose parallel edges
    networkx adds up) as networkx.to_scipy_sparse_array gives it, in CSC:
    row i, column j holds the weight of the edge i -> j (its "weight"
    attribute, 1 where it has none), rows and columns in the order of
    G.nodes, so column k holds k's in-neighbours. Anything else is returned
    as it is."""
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
