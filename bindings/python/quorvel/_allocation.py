"""New arrays for a call's result, refused by name when they cannot be had:
a MemoryError naming the function, the entries and the bytes, raised before
anything is written, in place of numpy's bare MemoryError or its "array is
too big" (a size past what an address can hold)."""

import numpy as np


def empty(shape, dtype, caller, what="result", order="C"):
    """np.empty(shape, dtype, order), or a MemoryError that says so."""
    try:
        return np.empty(shape, dtype=dtype, order=order)
    except (MemoryError, ValueError):
        raise MemoryError(too_large(caller, what, int(np.prod(shape, dtype=object)), np.dtype(dtype).itemsize)) \
            from None


def too_large(caller, what, entries, entry_bytes):
    """The message for a result of entries, each of entry_bytes, that
    cannot be allocated."""
    return f"{caller}: {entries} entries of the {what} need {entries * entry_bytes} bytes, more than can be allocated"
