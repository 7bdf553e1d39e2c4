"""The plans a worker process holds: one for each call under way, made by
the first task of that call to run there and shared by the others, so the
graph is read once per worker, not once per task. The client releases a
call's plans when it ends, and _lease those of a client gone; a plan still
in use by a task is released when that task is done with it, never under
it."""

import contextlib
import threading

from .. import _sparse, _sparse_checks, library
from . import _files

CALLER = "quorvel.distributed.chua_like_norm"

_lock = threading.Lock()
_held = {}  # call token -> _Held
_ended = set()  # tokens of calls released here: a task of one that starts late must not plan again


class _Held:
    def __init__(self, plan, is_array):
        self.plan, self.is_array = plan, is_array
        self.users, self.released = 0, False


@contextlib.contextmanager
def using(token, graph, rows):
    """The plan of the call `token`, made from `graph` on first need: a
    quorvel._sparse.Columns, or the path of a .npz this process reads (by
    rows, its transpose, when rows is true).
    Yields the plan and whether a graph read from a path is a scipy sparse
    array (not a matrix)."""
    with _lock:
        if token in _ended:
            raise RuntimeError(f"{CALLER}: the call this task belongs to has ended")
        held = _held.get(token)
        if held is None:
            held = _held[token] = _Held(*_planned(graph, rows))
        held.users += 1
    try:
        yield held.plan, held.is_array
    finally:
        with _lock:
            held.users -= 1
            done = held.released and held.users == 0
        if done:
            held.plan.close()


def held_tokens():
    """The calls whose plans this process holds."""
    with _lock:
        return list(_held)


def release(token):
    """Ends the call `token` in this process: its plan is released now, or
    by the last task still using it. Returns whether a plan was held."""
    with _lock:
        _ended.add(token)
        held = _held.pop(token, None)
        if held is None:
            return False
        held.released = True
        idle = held.users == 0
    if idle:
        held.plan.close()
    return True


def _planned(graph, rows):
    """The plan, and whether the graph read from a path is a scipy sparse
    array (None for a graph the client sent: the client knows its kind)."""
    companion = library().companion()
    if isinstance(graph, _sparse.Columns):
        return companion.plan(graph, CALLER), None
    import scipy.sparse  # a path names a scipy .npz, so scipy is there

    with _files.reading(graph, CALLER, "a .npz of a sparse matrix written by scipy.sparse.save_npz"):
        W = scipy.sparse.load_npz(graph)
    if W.ndim != 2 or W.shape[0] != W.shape[1]:
        raise ValueError(f"{CALLER}: {graph!r} holds a matrix of shape {W.shape}; A must be a square n x n "
                         "matrix")
    try:
        matrix = _sparse.columns(W, CALLER, bool(rows))
    except (TypeError, ValueError) as error:
        raise type(error)(f"{error} (W is the matrix in {graph!r})") from None
    return companion.plan(matrix, CALLER), _sparse_checks.flavour(W) == "array"
