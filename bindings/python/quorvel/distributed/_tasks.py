"""What runs on the workers. Every task is a pure function of its
arguments, so a task that Dask runs again, after the worker running it was
lost, gives (or writes) the same thing."""

from .. import _orientation, library
from . import _blocks, _plans


def split_columns(token, graph, rows, form, parts):
    """The graph's number of nodes, whether a graph read from a path is a
    scipy sparse array, the bounds of column ranges of about equal work
    (parts of them, or one a column when parts is more than the columns),
    and, when the call did not say which way the graph holds its
    neighbourhoods (rows None), the k of a graph that looks built row by
    row (else None)."""
    with _plans.using(token, graph, rows) as (plan, is_array):
        parts = min(parts, max(1, plan.n))  # more would only add empty ranges, each costing a bound
        bounds = library().companion().split(plan, form, parts, _plans.CALLER).tolist()
        row_wise = None if rows is not None else _orientation.sparse_row_wise(plan.matrix)
        return plan.n, is_array, bounds, row_wise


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

    return (*_blocks.write_block(out, token, plan.n, first, last, *block), get_worker().address)


def release(token):
    return _plans.release(token)
