"""Repeated positions of a sparse matrix added up as densifying adds them:
in storage order, in the matrix's own dtype. scipy's toarray() walks the
stored entries in order and adds each to its position; scipy's
sum_duplicates() sorts each column's rows first with an unstable sort, so
that a sum whose order matters (1e16, 1.0, -1e16 gives 0.0 in storage
order, 1.0 in another) can come out otherwise."""

import numpy as np


def added_in_storage_order(row, col, data, rows):
    """The entries (row[i], col[i], data[i]), listed in storage order, with
    each position once: (positions, sums), positions sorted by column then
    row as col * rows + row (int64), sums in data's own dtype. A position
    stored once keeps its value as it is (a lone -0.0 stays -0.0); repeats
    are added from the first, each addition rounded to data's dtype (int8
    wraps around, float32 rounds to float32)."""
    positions = col.astype(np.int64) * rows + row.astype(np.int64)
    order = np.argsort(positions, kind="stable")  # a stable sort keeps each position's repeats in storage order
    positions, values = positions[order], data[order]
    starts = np.ones(len(positions), dtype=bool)
    np.not_equal(positions[1:], positions[:-1], out=starts[1:])
    sums = values[starts]  # a copy: indexing by a mask
    repeats = ~starts
    if repeats.any():
        # ufunc.at adds one index after another, unbuffered: the order given is the order added
        np.add.at(sums, np.cumsum(starts)[repeats] - 1, values[repeats])
    return positions[starts], sums
