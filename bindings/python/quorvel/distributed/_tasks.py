"""What runs on the workers. Every task is a pure function of its
arguments, so a task that Dask runs again, after the worker running it was
lost, gives (or writes) the same thing."""

from .. import library
from . import _blocks, _plans


def split_columns(token, graph, form, parts):
    """The graph's number of nodes, whether a graph read from a path is a
    scipy sparse array, and parts + 1 bounds of column ranges of about
    equal work."""
    with _plans.using(token, graph) as (plan, is_array):
        return plan.n, is_array, library().companion().split(plan, form, parts, _plans.CALLER).tolist()


def similarity_columns(token, graph, form, min_weight, first, last, out):
    """Columns [first, last) of the similarity: the block itself, or, with
    out a folder, the name of the file the block was written to there and
    its number of entries."""
    with _plans.using(token, graph) as (plan, _):
        block = library().companion().similarity_block(plan, form, min_weight, first, last, _plans.CALLER)
    if out is None:
        return block
    return _blocks.write_block(out, first, last, *block)


def release(token):
    return _plans.release(token)
