"""What a worker holds for a call, in bytes: the figures the parts are
chosen by and the refusals give. The plan's figure is the companion
library's own (quorvel_chua_like_norm_plan_bytes); the graph's is how this
package keeps it. Each figure is an upper bound, but for the groups of
columns with very large neighbourhoods, whose scratch of about 2.3 KiB a
candidate is left out."""

import math

import numpy as np

from .. import library

RELABELLED_PAST = 262_144  # nodes past which the plan keeps the graph a second time, in labels of its own
# The most a block's arrays may take, by default. Few ranges pay: a range's
# columns cost more the smaller it is against the graph (at 10**6 nodes,
# 123 ranges cost 1.9 times one range, 16 cost 1.2 times), and a block's
# figure is its columns' largest possible entries, many times what a
# pruned call stores.
BLOCK_BYTES = 512 << 20


def graph_bytes(n, edges):
    """The graph as a worker holds it: int32 rows and float64 values, int64
    column starts (and the int32 ones scipy may read from a file)."""
    return 12 * edges + 12 * (n + 1)


def plan_bytes(n, edges):
    """The most the companion's plan of a graph of n nodes and `edges`
    stored entries holds at once while made and afterwards."""
    return library().companion().plan_bytes(n, edges)


def held_bytes(n, edges):
    """What a worker holds for the whole call: the graph and its plan."""
    return graph_bytes(n, edges) + plan_bytes(n, edges)


def scratch_bytes(n, columns, most_entries):
    """The companion's scratch in one count or fill of `columns` columns, none
    of which is given more than most_entries entries, on counters for every
    node: the larger of the two ways a range is counted (a range whose work
    is small against n takes only its own walk's)."""
    w = math.ceil(n / 64)
    counting = 8 * n + 8 * w + 8 * math.ceil(w / 64)
    grouped = 28 * n + 8 * (w + math.ceil(w / 64)) + (128 << 10)
    relabelled = 8 * columns + 32 * (most_entries + 1) + 8 if n > RELABELLED_PAST else 0
    return counting + grouped + 8 * math.ceil(columns / 64) + 16 * columns + relabelled


def block_bytes(columns, entries):
    """A block's arrays (int32 rows, float64 values, int64 column starts),
    and the 4 bytes an entry a fill of the full form may keep beside them."""
    return 16 * entries + 8 * (columns + 1)


def task_bytes(n, first, last, bounds):
    """The most a task of columns [first, last) holds, bounds the columns'
    entry bounds (the companion's, Companion.kept_bounds)."""
    entries = bounds[first:last]
    return scratch_bytes(n, last - first, int(entries.max())) + block_bytes(last - first, int(entries.sum()))


def split_by_bytes(ranges, bounds, most):
    """ranges (pairs first, last) with each one whose block may take more
    than `most` bytes cut into consecutive ranges whose blocks may not, one
    column a range at the least."""
    cut = []
    for first, last in ranges:
        if block_bytes(last - first, int(bounds[first:last].sum())) <= most:
            cut.append((first, last))
            continue
        taken = np.concatenate(([0], np.cumsum(16 * bounds[first:last] + 8)))  # a range's bytes, less 8
        start = 0
        while first + start < last:
            end = max(start + 1, int(np.searchsorted(taken, taken[start] + most - 8, side="right")) - 1)
            cut.append((first + start, first + end))
            start = end
    return cut
