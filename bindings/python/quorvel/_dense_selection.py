"""form, min_weight and min_shared on a dense W: the whole similarity is
worked out, then the pairs a sparse W's result would leave out are set to
0.0, so that the dense result is, to the bit, the sparse one's toarray().

A pair (j, k) sharing c neighbours weighs
((2c) / (deg_k + c + 1)) * ((2c) / (deg_j + c + 1)), each quotient rounded
to double before the product, where deg is a node's neighbourhood counting
itself. For fixed degrees that weight grows strictly with c, so "shares at
least m neighbours" is exactly "weighs at least the weight m shared
neighbours would give", computed in that same rounding order: no counting
is needed."""

import numpy as np

_BLOCK = 256  # columns at a time: scratch of n x 256, not a second matrix


def degrees(W):
    """Each node's neighbourhood, counting itself: 1 + the off-diagonal
    entries > 0 of its column (NaN is not, +inf is), as float64. W is the
    column-major matrix the routine is about to rewrite."""
    counts = np.array([np.count_nonzero(W[:, k] > 0) for k in range(W.shape[0])], dtype=np.float64)
    return counts + 1.0 - (np.diagonal(W) > 0)


def apply(S, kept, degree):
    """S (the whole similarity, column-major) with every pair the
    Selection kept leaves out set to 0.0, in place; degree as degrees()
    gave it before S was written."""
    n = S.shape[0]
    if kept.keeps_everything:
        return S
    quotient = None
    if kept.min_shared > 1:
        m = float(kept.min_shared)
        quotient = (2.0 * m) / ((degree + m) + 1.0)
    every_row = np.arange(n)[:, None]
    for first in range(0, n, _BLOCK):
        last = min(first + _BLOCK, n)
        block = S[:, first:last]
        dropped = block < kept.min_weight
        if quotient is not None:
            dropped |= block < quotient[first:last][None, :] * quotient[:, None]
        if kept.form == "upper":
            dropped |= every_row >= np.arange(first, last)[None, :]
        block[dropped] = 0.0
    return S
