"""What runs on the workers. Every task is a pure function of its
arguments, so a task that Dask runs again, after the worker running it was
lost, gives (or writes) the same thing."""

import math

from .. import _orientation, library
from . import _blocks, _flushes, _memory, _plans


def split_columns(token, graph, rows, kept, parts, most, rooms):
    """The graph's number of nodes, whether a graph read from a path is a
    scipy sparse array, the column ranges [first, last) of the tasks, the
    k of a graph that looks built row by row when the call did not say
    which way the graph holds its neighbourhoods (rows None; else None),
    and the sizes in bytes the client checks the workers' memory against
    (_fit.check_tasks).

    With parts, the ranges are parts ranges of about equal work (one a
    column when parts is more than the columns). Without, they are as many
    as the graph needs for no block to take more than `most` bytes, nor
    more than a worker of rooms (pairs of the bytes it may still take and
    its threads) has room for each of its threads, and at least one for
    each of those threads (_whole_rounds), each range of about equal work
    and then cut where its blocks could take more. A block's bytes are bounded by what
    the Selection kept can keep, so that a pruned call is not cut into the
    ranges its unpruned bound would need."""
    with _plans.using(token, graph, rows) as (plan, is_array):
        n, matrix = plan.n, plan.matrix
        held = _memory.held_bytes(n, len(matrix.rows))
        bounds = library().companion().kept_bounds(plan, kept, _plans.CALLER)
        scratch = _memory.scratch_bytes(n, 1, 0)
        blocks = _memory.block_bytes(n, int(bounds.sum()))
        if parts is None:
            most = min([most] + [(free - held) // threads - scratch for free, threads in rooms])
            parts = _whole_rounds(math.ceil(blocks / most) if most > 0 else 1, sum(threads for _, threads in rooms))
        parts = min(parts, max(1, n))  # more would only add empty ranges, each costing a bound
        split = library().companion().split(plan, kept.form, parts, _plans.CALLER).tolist()
        ranges = [(first, last) for first, last in zip(split[:-1], split[1:]) if first < last]
        if most is not None and most > 0:
            ranges = _memory.split_by_bytes(ranges, bounds, most)
        task = max((_memory.task_bytes(n, first, last, bounds) for first, last in ranges), default=0)
        row_wise = None if rows is not None else _orientation.sparse_row_wise(matrix)
        sizes = {"n": n, "held": held, "task": task, "scratch": scratch, "blocks": blocks}
        return n, is_array, ranges, row_wise, sizes


def _whole_rounds(needed, threads):
    """The parts to split into where the graph needs `needed` and the
    cluster has `threads` threads: at least one a thread, and, below two a
    thread, a whole number for each, since there a short last round costs
    most (6 ranges on 4 threads leave two idle for a third of the call)."""
    if needed >= 2 * threads:
        return needed
    return max(1, threads * math.ceil(needed / threads))


def plan_ahead(token, graph, rows):
    """Makes this worker's plan of the call `token` before any of its
    ranges asks for it; the call's tasks then find it made."""
    with _plans.using(token, graph, rows):
        pass


def similarity_columns(token, graph, rows, kept, first, last, out):
    """Columns [first, last) of the similarity, keeping the pairs of the
    Selection kept: the block itself, or, with out a folder, the name of
    the file the block was written to there, its number of entries, its
    size and the address of the worker that wrote it."""
    with _plans.using(token, graph, rows) as (plan, _):
        block = library().companion().similarity_block(plan, kept, first, last, _plans.CALLER)
    if out is None:
        return block
    from distributed import get_worker

    written = _blocks.write_block(out, token, plan.n, first, last, *block)
    _flushes.flush_later(token, out, written[0])
    return (*written, get_worker().address)


def flushed(token):
    """The names of the blocks of the call `token` this worker wrote, each
    on disk (_flushes)."""
    return _flushes.flushed(token)


def release(token):
    _flushes.forget(token)
    return _plans.release(token)
