"""What the routines take from Python, checked before the library is called:
a matrix W (anything numpy.asarray takes, copied once into a new column-major
float64 array), an optional array `out` that the library rewrites in place,
and the factors d. Each refusal is a TypeError or ValueError whose message
starts with the public function called (`caller`) and names the argument;
every argument is left as it was."""

import numpy as np

from . import _allocation, _sparse_checks

INT32_MAX = _sparse_checks.INT32_MAX
REAL_KINDS = _sparse_checks.REAL_KINDS
NOT_SQUARE = _sparse_checks.NOT_SQUARE


def real_array(value, name, caller):
    """value as a numpy array of real numbers, without copying an array."""
    array = plain_array(value, name, caller, "value", "an array of real numbers")
    if array.dtype.kind not in REAL_KINDS:
        raise TypeError(f"{caller}: {name} must hold real numbers, not {array.dtype}")
    return array


def plain_array(value, name, caller, filling, wanted):
    """value as a numpy array (not copied if it is one); a masked array is
    refused, since the library would ignore its mask (the message suggests
    value.filled(filling)), as is what numpy cannot make an array of."""
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{caller}: {name} is a masked array, but the library would ignore its mask: pass "
                        f"{name}.filled({filling})")
    try:
        return np.asarray(value)
    except (ValueError, TypeError) as error:
        raise ValueError(f"{caller}: {name} must be {wanted}: {error}") from None


def square_matrix(W, caller, name="W"):
    """W (called name) as a real square numpy array, not copied; the caller
    copies it or reads it."""
    matrix = real_array(W, name, caller)
    if matrix.ndim != 2 or matrix.shape[0] != matrix.shape[1]:
        raise ValueError(f"{caller}: {name} must be a square n x n matrix, not of shape {matrix.shape}"
                         f"{NOT_SQUARE if name == 'W' else ''}")
    if matrix.shape[0] > INT32_MAX:
        raise ValueError(f"{caller}: {name} has dimension {matrix.shape[0]}, beyond the library's limit of "
                         f"{INT32_MAX}")
    return matrix


def check_out(out, shape, caller):
    """Checks that the library can rewrite out in place, as a matrix of the
    given shape (None: W's own, since out is W)."""
    if isinstance(out, np.ma.MaskedArray):
        raise TypeError(f"{caller}: out is a masked array, but the library would ignore its mask")
    if not isinstance(out, np.ndarray):
        raise TypeError(f"{caller}: out must be a numpy.ndarray of float64, not {type(out).__name__}")
    if out.dtype != np.dtype(np.float64):
        raise TypeError(f"{caller}: out must have dtype float64 (native byte order), not {out.dtype}")
    if shape is not None and out.shape != shape:
        raise ValueError(f"{caller}: out must have W's shape {shape}, not {out.shape}")
    if not out.flags.f_contiguous:
        raise ValueError(f"{caller}: out must be column-major and contiguous: make it with numpy.asfortranarray(W)")
    if not out.flags.aligned:
        raise ValueError(f"{caller}: out must be aligned in memory")
    if not out.flags.writeable:
        raise ValueError(f"{caller}: out is read-only, but the routines rewrite it in place")


def factors(d, n, caller):
    """d as n float64 factors, always a fresh vector: d may be a view of W
    itself (a column, say), which the routine overwrites while it reads the
    factors, or unaligned; n doubles cost nothing beside the n x n matrix.
    An (n, 1) or (1, n) array or matrix, dense or scipy.sparse, is taken as
    its n values. A NaN factor is refused: it would turn its node's row (and
    column) into NaN, and is what the degree helpers give for a NaN or
    negative degree."""
    if _sparse_checks.is_sparse(d):
        vector = _sparse_checks.factor_vector(d, n, caller)
    else:
        vector = real_array(d, "d", caller)
        if vector.ndim == 2 and 1 in vector.shape:
            vector = vector.reshape(-1)
        if vector.ndim != 1:
            raise ValueError(f"{caller}: d must be a vector, or an (n, 1) or (1, n) array, not of shape "
                             f"{vector.shape}")
        if vector.shape[0] != n:
            raise ValueError(f"{caller}: d must have one factor per node, {n}, not {vector.shape[0]}")
        copy = _allocation.empty(n, np.float64, caller, "factors")
        np.copyto(copy, vector, casting="unsafe")
        vector = copy
    nan = np.flatnonzero(np.isnan(vector))
    if len(nan):
        raise ValueError(f"{caller}: d must hold no NaN, but d[{nan[0]}] is NaN ({len(nan)} NaN in all)")
    return vector


def checked_matrix(W, out, caller):
    """W as a real square array, and out checked against it, nothing copied
    or written yet, so that a refusal of any argument leaves all as they were."""
    if out is not None and out is W:
        check_out(out, None, caller)
        return square_matrix(out, caller)
    matrix = square_matrix(W, caller)
    if out is not None:
        check_out(out, matrix.shape, caller)
    return matrix


def result_array(matrix, out, caller):
    """The array the library rewrites: a new column-major float64 copy of
    the matrix, or out holding its values (out may be W itself, the call in
    place, and nothing is copied)."""
    if out is None:
        out = _allocation.empty(matrix.shape, np.float64, caller, order="F")
        np.copyto(out, matrix, casting="unsafe")
        return out
    if matrix is not out:
        np.copyto(out, matrix, casting="unsafe")  # right even where the two overlap
    return out
