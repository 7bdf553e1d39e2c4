"""Names for the types of the public functions' arguments. Type checkers
see the precise ones; at run time they stand for Any, so that none of
scipy, networkx and igraph is imported, and typing.get_type_hints still
resolves them."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Literal, Optional, Union

Form = Literal["full", "upper"]
Neighbourhoods = Literal["columns", "rows"]
Jobs = Optional[int]

if TYPE_CHECKING:
    import igraph
    import networkx
    import numpy as np
    import numpy.typing as npt
    import scipy.sparse

    Sparse = Union[scipy.sparse.spmatrix, scipy.sparse.sparray]
    Matrix = Union[npt.ArrayLike, Sparse, networkx.Graph, igraph.Graph]  # W
    Factors = Union[npt.ArrayLike, Sparse]  # d
    Result = Union[np.ndarray, Sparse]
    Indices = npt.ArrayLike  # a neighbour index, (m, k)
    Graph = igraph.Graph
else:
    Matrix = Factors = Result = Indices = Graph = Any
