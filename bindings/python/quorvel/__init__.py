"""Quorvel from Python: normalisation routines for the weighted adjacency
matrix of a graph, exact to the last bit, with numpy's conventions.

    import networkx as nx, numpy as np, quorvel
    W = nx.to_numpy_array(nx.karate_club_graph())
    S = quorvel.chua_like_norm(W)                            # shared-neighbour similarity
    L = quorvel.norm_lapl_graph(W, quorvel.lapl_factors(W))  # diag(d) @ W @ diag(d)
    P = quorvel.norm_2(W, quorvel.norm_2_factors(W))         # diag(d) @ W: rows sum to 1

Each routine returns a new column-major float64 array and leaves W as it
was; W may be anything numpy.asarray takes, copied once. To rewrite a
column-major float64 array in place, with no copy, pass it as out as well:

    W = np.asfortranarray(W)
    quorvel.norm_2(W, quorvel.norm_2_factors(W), out=W)

Anything the routines would misread (complex, object or masked data, a
matrix that is not square, factors of the wrong length, an out that is not
a writeable, aligned, column-major float64 array) is refused with a
TypeError or ValueError naming the argument before the library is called.

A scipy.sparse matrix or array W (any format) gives a new sparse result of
the same flavour in compressed sparse columns, csc_array or csc_matrix: the
dense route's entries to the bit, its zeros left out, and for the scalings
W's own structure. Its structure is checked before anything is converted.
A networkx or igraph graph is taken as its sparse adjacency array (row i,
column j: the edge i -> j). n_jobs=k runs the sparse work on k threads (-1:
every core); min_shared and min_weight prune the similarity and
form="upper" keeps one triangle (on a dense W too, whose pruned pairs
become 0.0); neighbourhoods="rows" reads a graph built row by row;
progress=True shows the columns done on stderr:

    S = quorvel.chua_like_norm(G, n_jobs=2, min_shared=3, form="upper")

From points to clusters, with an (n, k) neighbour index:

    _, nearest = scipy.spatial.cKDTree(points).query(points, k=20)
    S = quorvel.chua_like_norm(quorvel.knn_graph(nearest), min_shared=3)
    clusters = quorvel.to_igraph(S).community_leiden(objective="modularity", weights="weight")

The module-level functions use the module that load() last loaded; the first
call loads one if none is. load() finds it, in this order: the path given to
it, the path in the environment variable QUORVEL_LIBRARY, the module this
package carries, then the system's loader (libQuorvel.so.1 or Quorvel.dll).
The sparse companion (libQuorvelSparse.so.2 or QuorvelSparse.dll) is loaded
on the first sparse call, degree helper or call with progress: the one
beside that module, else the packaged one, else the system loader's.
"""

from ._factors import lapl_factors, norm_2_factors
from ._knn import knn_graph
from ._library import Library, LibraryNotFound, chua_like_norm, library, load, norm_2, norm_lapl_graph
from ._to_igraph import to_igraph

try:
    from ._version import __version__  # written by the build
except ImportError:  # the source tree, not built: the library's version is not known here
    __version__ = "0+unknown"

__all__ = ["Library", "LibraryNotFound", "load", "library", "chua_like_norm", "norm_lapl_graph", "norm_2",
           "lapl_factors", "norm_2_factors", "knn_graph", "to_igraph", "__version__"]
