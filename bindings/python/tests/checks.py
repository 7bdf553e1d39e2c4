"""Checks the test files share."""

import tracemalloc

import numpy as np


def same_bits(a, b):
    """Bit for bit, but NaN matches NaN: its sign and payload are not specified."""
    nan = np.isnan(a)
    return (a.shape == b.shape and np.array_equal(nan, np.isnan(b))
            and np.array_equal(np.where(nan, 0.0, a).view(np.uint64), np.where(nan, 0.0, b).view(np.uint64)))


def peak_allocation(call):
    """The most memory Python and numpy held at once during call()."""
    tracemalloc.start()
    try:
        call()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
