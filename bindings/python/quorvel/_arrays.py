"""What the routines take from Python, checked before the library is called:
a matrix W (anything numpy.asarray takes, copied once into a new column-major
float64 array), an optional array `out` that the library rewrites in place,
and the factors d. Each refusal is a TypeError or ValueError that names the
argument, and leaves every argument as it was."""

import numpy as np

INT32_MAX = 2**31 - 1
REAL_KINDS = "biuf"  # bool, signed and unsigned integers, floating point


def real_array(value, name):
    """value as a numpy array of real numbers, without copying an array."""
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{name} is a masked array, but the library would ignore its mask: pass {name}.filled(value)")
    try:
        array = np.asarray(value)
    except (ValueError, TypeError) as error:
        raise ValueError(f"{name} must be an array of real numbers: {error}") from None
    if array.dtype.kind not in REAL_KINDS:
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    return array


def square_matrix(W):
    """W as a real square numpy array, not copied; the caller copies it or
    reads it."""
    matrix = real_array(W, "W")
    if matrix.ndim != 2 or matrix.shape[0] != matrix.shape[1]:
        raise ValueError(f"W must be a square n x n matrix, not of shape {matrix.shape}")
    if matrix.shape[0] > INT32_MAX:
        raise ValueError(f"W has dimension {matrix.shape[0]}, beyond the library's limit of {INT32_MAX}")
    return matrix


def check_out(out, shape):
    """Checks that the library can rewrite out in place, as a matrix of the
    given shape (None: W's own, since out is W)."""
    if isinstance(out, np.ma.MaskedArray):
        raise TypeError("out is a masked array, but the library would ignore its mask")
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy.ndarray of float64, not {type(out).__name__}")
    if out.dtype != np.dtype(np.float64):
        raise TypeError(f"out must have dtype float64 (native byte order), not {out.dtype}")
    if shape is not None and out.shape != shape:
        raise ValueError(f"out must have W's shape {shape}, not {out.shape}")
    if not out.flags.f_contiguous:
        raise ValueError("out must be column-major and contiguous: make it with numpy.asfortranarray(W)")
    if not out.flags.aligned:
        raise ValueError("out must be aligned in memory")
    if not out.flags.writeable:
        raise ValueError("out is read-only, but the routines rewrite it in place")


def factors(d, n):
    """d as n float64 factors, always a fresh vector: d may be a view of W
    itself (a column, say), which the routine overwrites while it reads the
    factors, or unaligned; n doubles cost nothing beside the n x n matrix.
    An (n, 1) or (1, n) array, or matrix, is taken as its n values."""
    vector = real_array(d, "d")
    if vector.ndim == 2 and 1 in vector.shape:
        vector = vector.reshape(-1)
    if vector.ndim != 1:
        raise ValueError(f"d must be a vector, or an (n, 1) or (1, n) array, not of shape {vector.shape}")
    if vector.shape[0] != n:
        raise ValueError(f"d must have one factor per node, {n}, not {vector.shape[0]}")
    return np.array(vector, dtype=np.float64, order="C", copy=True)


def checked_matrix(W, out):
    """W as a real square array, and out checked against it, nothing copied
    or written yet, so that a refusal of any argument leaves all as they were."""
    if out is not None and out is W:
        check_out(out, None)
        return square_matrix(out)
    matrix = square_matrix(W)
    if out is not None:
        check_out(out, matrix.shape)
    return matrix


def result_array(matrix, out):
    """The array the library rewrites: a new column-major float64 copy of
    the matrix, or out holding its values (out may be W itself, the call in
    place, and nothing is copied)."""
    if out is None:
        return np.array(matrix, dtype=np.float64, order="F", copy=True)
    if matrix is not out:
        np.copyto(out, matrix, casting="unsafe")  # right even where the two overlap
    return out
