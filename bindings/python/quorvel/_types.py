"""Names for the types of the public functions' arguments, for type
checkers only: nothing here is imported at run time (the annotations are
never evaluated), so neither scipy nor networkx is needed."""

from __future__ import annotations

from typing import TYPE_CHECKING, Literal, Optional, Union

if TYPE_CHECKING:
    import networkx
    import numpy as np
    import numpy.typing as npt
    import scipy.sparse

    Sparse = Union[scipy.sparse.spmatrix, "scipy.sparse.sparray"]
    Matrix = Union[npt.ArrayLike, Sparse, networkx.Graph]  # W
    Factors = Union[npt.ArrayLike, Sparse]  # d
    Result = Union[np.ndarray, Sparse]
    Form = Literal["full", "upper"]
    Jobs = Optional[int]
