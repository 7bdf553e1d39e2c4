"""The client's side of the similarity on a Dask cluster: the graph sent
to every worker once, one task for each column range, the blocks gathered
into one result or left in files, and the workers' plans released."""

import numbers
import os
import uuid

from .. import _graphs, _orientation, _selection, _sparse, _sparse_checks
from . import _blocks, _fit, _flushes, _lease, _memory, _paths, _result_folder, _tasks
from ._plans import CALLER

FORMS = tuple(_selection.FORMS)
NEIGHBOURHOODS = _orientation.NEIGHBOURHOODS


def chua_like_norm(A, client=None, *, form="full", min_weight=0.0, min_shared=0, neighbourhoods=None, parts=None,
                   out=None, progress=False):
    """The shared-neighbour similarity of A's nodes, worked out by the
    workers of a Dask cluster, with the bits and the structure that
    quorvel.chua_like_norm(A, form=form, min_weight=min_weight,
    min_shared=min_shared, neighbourhoods=neighbourhoods) gives.

    A is a scipy sparse matrix or array (or a networkx graph, taken as
    quorvel.chua_like_norm takes it), sent to every worker once, or the
    path of a .npz written by scipy.sparse.save_npz that every worker can
    read (each reads it once; a path with no file is a FileNotFoundError,
    one that is not such a .npz of a square matrix a ValueError, each
    naming the path; a path is made absolute here, and a URL other than
    file:// refused). client is a distributed.Client; by default, the
    current one (distributed.get_client()).

    form "full" stores both triangles, "upper" only the entries above the
    diagonal; a pair is stored when its weight is >= min_weight and it
    shares at least min_shared neighbours (each node counted as its own).
    neighbourhoods="rows" reads node i's neighbours from row i of A (as
    knn graphs built row by row hold them), "columns" from column i; left
    out, columns, with a warning when A looks built row by row. The
    columns are split into `parts` ranges of about equal work (more parts
    than A has columns are taken as one a column), one task each, named
    quorvel-similarity-<call>-<part> on the dashboard. By default, the
    parts are chosen from the graph when the tasks are submitted, whatever
    workers have joined: as many as keep every block within 512 MiB and
    within the memory each worker known then has for each of its threads,
    and at least one for each of those threads.
    A call that cannot fit a worker's memory (below the line where Dask
    pauses it) is a MemoryError naming the memory a worker needs.

    Without out, the blocks are gathered into one CSC result of A's
    flavour (csc_array or csc_matrix; for a path, the flavour load_npz
    gives). With out a folder that this client and every worker share at
    the same path (made if missing; empty, or holding a result written by
    blocks, which the call replaces), each task writes its block there,
    nothing is gathered, and out (absolute) is returned once the client
    has seen every block and switched the manifest to the new result; a
    call that fails leaves the folder as it was. load(out) reads the
    result. progress=True shows Dask's progress bar while the tasks run.

    A worker lost while tasks run costs only its tasks, which Dask runs
    again elsewhere: the result is still complete and exact. A scheduler
    lost is a ConnectionError naming it."""
    return run(checked(A, form=form, min_weight=min_weight, min_shared=min_shared, neighbourhoods=neighbourhoods,
                       parts=parts, out=out), client, progress)


class Request:
    """A call checked as far as it can be without a cluster."""

    def __init__(self, A, kept, rows, parts, claim):
        self.A, self.kept, self.rows, self.parts, self.claim = A, kept, rows, parts, claim


def checked(A, *, form="full", min_weight=0.0, min_shared=0, neighbourhoods=None, parts=None, out=None):
    """The Request of chua_like_norm(A, ...), or the error it raises for
    its arguments: options, paths made absolute, the graph file seen and
    the result folder claimed, all before a scheduler is asked for."""
    kept, rows, parts, out = _checked(form, min_weight, min_shared, neighbourhoods, parts, out)
    if isinstance(A, (str, os.PathLike)):
        A = _paths.graph_file(A, CALLER)
    return Request(A, kept, rows, parts, None if out is None else _result_folder.claimed(out, CALLER))


def run(request, client=None, progress=False):
    """chua_like_norm of a Request on client (by default the current one);
    a scheduler lost meanwhile is a ConnectionError naming its address."""
    client = _current(client)
    address = client.scheduler.address
    try:
        return _ran(request, client, progress)
    except Exception:
        if client.status == "running":
            raise
        raise ConnectionError(f"{CALLER}: lost the Dask scheduler at {address}; the call did not finish") from None


def _ran(request, client, progress):
    kept, rows, parts, claim = request.kept, request.rows, request.parts, request.claim
    token = uuid.uuid4().hex
    found = _fit.rooms(client)
    graph, like = _sent(request.A, client, token, rows, found)
    held, finished = {}, False  # the futures the call holds (its lease, its blocks), until each is let go of
    try:
        held["lease"] = _lease.taken(client, token)
        held.update(_planning_ahead(client, token, graph, rows, parts))
        split = client.submit(_tasks.split_columns, token, graph, rows, kept, parts,
                              None if parts else _memory.BLOCK_BYTES, [(room.free, room.threads) for room in found],
                              key=f"quorvel-split-{token}")
        n, is_array, ranges, row_wise, sizes = split.result()
        split.release()
        _fit.check_tasks(found, sizes, len(ranges), parts is not None)
        _orientation.warn_of_rows(row_wise, CALLER)
        blocks = None if claim is None else _result_folder.begin(claim, token)
        futures = [client.submit(_tasks.similarity_columns, token, graph, rows, kept, first, last, blocks,
                                 key=f"quorvel-similarity-{token}-{part}")
                   for part, (first, last) in enumerate(ranges)]
        held.update((future.key, future) for future in futures)
        if progress:
            from distributed import progress as show_progress

            show_progress(futures)
        if like is None:  # an empty matrix of the flavour load_npz gave the workers
            like = _blocks.flavour("array" if is_array else "matrix")((0, 0))
        if claim is None:
            result = _sparse.result(like, n, *_blocks.joined(_gathered(futures, held)))
        else:
            _written(client, claim, token, client.gather(futures), ranges, n, kept, rows, like)
            result = claim.folder
        finished = True
        return result
    finally:
        _let_go(client, token, graph, list(held.values()))
        if claim is not None and not finished:  # after the release, so that no task of the call writes again
            _result_folder.abandon(claim)


def _planning_ahead(client, token, graph, rows, parts):
    """A task on each worker that makes its plan of the call `token`, by
    key, so that every worker reads the graph while one of them splits the
    columns: one plan's time before the ranges start, not one for the split
    and then one more for each other worker's first range. Nothing is
    waited for: a worker lost meanwhile only leaves its task unrun. Left
    out where fewer ranges were asked for than there are workers, since
    some workers would then hold a plan no range uses."""
    workers = list(client.scheduler_info()["workers"])
    if parts is not None and parts < len(workers):
        return {}
    futures = (client.submit(_tasks.plan_ahead, token, graph, rows, key=f"quorvel-plan-{token}-{place}",
                             workers=[address], allow_other_workers=False)
               for place, address in enumerate(workers))
    return {future.key: future for future in futures}


def _let_go(client, token, graph, futures):
    """Lets go of what the call `token` holds on the cluster; nothing when
    the scheduler is gone (it then holds nothing, and asking it would only
    wait for it)."""
    if client.status != "running":
        return
    try:
        client.cancel(futures)
        if not isinstance(graph, str):  # after its dependents: cancelled with them, it would cancel each again,
            client.cancel([graph])  # and the scheduler would wait a second for the keys it has just let go of
        client.run(_tasks.release, token, on_error="ignore")
    except OSError:  # the scheduler went away meanwhile
        pass


def _checked(form, min_weight, min_shared, neighbourhoods, parts, out):
    kept = _selection.selection(form, min_weight, min_shared, CALLER)
    rows = _orientation.reads_rows(neighbourhoods, CALLER)
    if parts is not None and (isinstance(parts, bool) or not isinstance(parts, numbers.Integral)
                              or not 1 <= parts <= _sparse_checks.INT32_MAX):
        raise ValueError(f"{CALLER}: parts must be a positive number of column ranges, not {parts!r}")
    return kept, rows, None if parts is None else int(parts), None if out is None else _paths.absolute(out, CALLER,
                                                                                                       "out")


def _current(client):
    if client is not None:
        return client
    from distributed import get_client

    try:
        return get_client()
    except ValueError:
        raise ValueError(f"{CALLER}: no Dask client: make one first (distributed.Client(...)) "
                         "or pass client=") from None


def _sent(A, client, token, rows, found):
    """What the tasks read the graph from: the scattered compressed columns
    of a scipy sparse A (held by every worker; with rows, of A's
    transpose), or the absolute path of a .npz; and what the result is made
    like: A itself, or None for a path. A graph that would not leave the
    workers found room for a task is refused before it is sent."""
    if isinstance(A, str):  # made absolute and seen by checked()
        sizes = _fit.graph_file_sizes(A)
        if sizes is not None:
            _fit.check_graph(found, *sizes)
        return A, None
    A = _graphs.as_matrix(A, CALLER)
    if _sparse_checks.is_sparse(A):
        matrix = _sparse.columns(A, CALLER, bool(rows))
        _fit.check_graph(found, matrix.n, len(matrix.rows))
        key = f"quorvel-graph-{token}"
        return client.scatter({key: matrix}, broadcast=True, hash=False)[key], A
    raise TypeError(f"{CALLER}: A must be a scipy sparse matrix or array, or the path of a .npz that "
                    f"scipy.sparse.save_npz wrote, not {type(A).__name__} (an (n, k) array of neighbour ids "
                    f"becomes a graph with quorvel.knn_graph(indices))")


def _flushed(client, token, folder, names, writers):
    """Every block of `names` in folder on disk: flushed by the worker that
    wrote it (_flushes), or here, where that worker cannot say so (lost
    since, or its flush failed)."""
    try:
        answers = client.run(_tasks.flushed, token, workers=sorted(writers), on_error="return")
    except (OSError, KeyError):  # a writer no longer known to the scheduler, or the scheduler gone
        answers = {}
    vouched = {name for answer in answers.values() if isinstance(answer, list) for name in answer}
    for name in names:
        if name not in vouched:
            _flushes.flush_path(os.path.join(folder, name))
    _flushes.flush_folder(folder)


def _gathered(futures, held):
    """Every block, in the order of the futures, each fetched as soon as
    its task is done and then let go of by the cluster, and taken out of
    held: cancelling it afterwards would make the scheduler wait a second
    for a key it no longer knows."""
    from distributed import as_completed

    part = {future.key: t for t, future in enumerate(futures)}
    blocks = [None] * len(futures)
    for future, block in as_completed(futures, with_results=True):
        blocks[part[future.key]] = block
        del held[future.key]
        future.release()
    return blocks


def _written(client, claim, token, written, ranges, n, kept, rows, like):
    """The manifest of the blocks the tasks of the call `token` wrote made
    the result folder's, once this client sees every one of them and each
    is on disk."""
    files = [_blocks.block_file(token, first, last) for first, last in ranges]
    _result_folder.check_arrived(claim.folder, [(file, *rest) for file, (_, *rest) in zip(files, written)], CALLER)
    _flushed(client, token, claim.blocks, [name for name, *_ in written], {worker for *_, worker in written})
    _result_folder.switch(claim, {
        "kind": _blocks.KIND, "run": token, "shape": [n, n], "form": kept.form, "min_weight": kept.min_weight,
        "min_shared": kept.min_shared, "neighbourhoods": "rows" if rows else "columns",
        "flavour": _sparse_checks.flavour(like),
        "entries": sum(entries for _, entries, _, _ in written),
        "blocks": [{"first": first, "last": last, "file": file, "entries": entries}
                   for (first, last), file, (_, entries, _, _) in zip(ranges, files, written)],
    })
