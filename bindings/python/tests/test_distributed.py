"""quorvel.distributed against the single-machine call, bit for bit and
structure for structure: gathered and written by blocks, on a local
cluster of worker processes, through a worker killed mid-task; its
refusals, and what it leaves in a result folder when it fails."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import uuid
import warnings

import numpy as np
import pytest
import scipy.sparse as sp

import dask_cluster  # first: it skips this file where dask.distributed is missing
import distributed
import quorvel
import quorvel.distributed
from checks import same_bits
from dask_cluster import (N, BlocksWait, assert_identical, files_in, graph, local_cluster, sent_by_value,
                          single_machine, wait_until)
from quorvel._selection import Selection
from quorvel.distributed import _blocks, _flushes, _memory, _tasks


@pytest.fixture(scope="module")
def client():
    with sent_by_value(sys.modules[__name__], dask_cluster), local_cluster() as made:
        yield made


# Which graph, passed how, with which options (form, pruning, orientation), in how many parts.
CASES = [
    ("array_full", sp.csc_array, "scipy", {}, None),
    ("matrix_upper", sp.csc_matrix, "scipy", {"form": "upper"}, 7),
    ("array_full_pruned", sp.csc_array, "scipy", {"min_weight": 0.2}, 5),
    ("matrix_upper_pruned", sp.csc_matrix, "scipy", {"form": "upper", "min_weight": 0.2}, None),
    ("path_full", sp.csc_matrix, "path", {}, 3),
    ("path_upper_pruned", sp.csc_array, "path", {"form": "upper", "min_weight": 0.2}, None),
    ("more_parts_than_columns", sp.csc_array, "scipy", {}, 2 * N),
    ("parts_at_the_limit", sp.csc_matrix, "path", {"min_shared": 2}, 2**31 - 1),  # taken as N, not 2**31 bounds
    ("pruned_to_nothing", sp.csc_matrix, "scipy", {"min_weight": 1.5}, None),
    ("shared_neighbours", sp.csc_array, "scipy", {"min_shared": 2}, 5),
    ("shared_and_weight_upper", sp.csc_matrix, "path", {"form": "upper", "min_shared": 2, "min_weight": 0.05},
     None),
    ("rows", sp.csr_array, "scipy", {"neighbourhoods": "rows"}, 4),
    ("rows_from_a_path_pruned", sp.csc_array, "path", {"neighbourhoods": "rows", "min_shared": 2}, None),
    ("file_url", sp.csc_matrix, "file_url", {"form": "upper"}, 4),
]


@pytest.mark.parametrize("name, flavour, source, options, parts", CASES, ids=[c[0] for c in CASES])
def test_gathered_and_written_results_are_the_single_machine_one(client, tmp_path, name, flavour, source, options,
                                                                    parts):
    A = graph(flavour, seed=len(name))
    if source in ("path", "file_url"):
        sp.save_npz(tmp_path / "graph.npz", A)
        A = sp.load_npz(tmp_path / "graph.npz")  # the flavour scipy gives back is the one to match
        given = str(tmp_path / "graph.npz") if source == "path" else (tmp_path / "graph.npz").as_uri()
    else:
        given = A
    expected = single_machine(A, **options)
    unpruned = {key: value for key, value in options.items() if key not in ("min_weight", "min_shared")}
    if len(unpruned) < len(options):
        assert expected.nnz < single_machine(A, **unpruned).nnz  # the case does prune

    assert_identical(quorvel.distributed.chua_like_norm(given, client, parts=parts, **options), expected)
    out = tmp_path / "blocks"
    written = quorvel.distributed.chua_like_norm(given, client, parts=parts, out=out, **options)
    assert written == str(out)
    assert not [f for f in os.listdir(out) if f.endswith(".partial")]
    assert_identical(quorvel.distributed.load(out), expected)
    manifest = _blocks.read_manifest(out)
    assert len(manifest["blocks"]) <= min(parts or N, N)
    for block in manifest["blocks"]:  # each block alone, as scipy reads it
        alone, columns = sp.load_npz(out / block["file"]), expected[:, block["first"]:block["last"]]
        assert alone.format == "csc" and alone.shape == columns.shape
        assert np.array_equal(alone.indptr, columns.indptr) and np.array_equal(alone.indices, columns.indices)
        assert same_bits(alone.data, columns.data)
    assert (manifest["min_shared"], manifest["neighbourhoods"]) == (options.get("min_shared", 0),
                                                                    options.get("neighbourhoods", "columns"))


@pytest.mark.parametrize("source", ["scipy", "path"])
def test_a_graph_built_row_by_row_draws_one_warning_unless_told(client, tmp_path, source):
    rows = sp.csr_array((np.ones(4 * N), np.random.default_rng(4).integers(0, N, 4 * N), np.arange(0, 4 * N + 1, 4)),
                        shape=(N, N))  # four stored entries in every row, columns uneven
    sp.save_npz(tmp_path / "graph.npz", rows)
    given = rows if source == "scipy" else str(tmp_path / "graph.npz")
    with pytest.warns(UserWarning, match="neighbourhoods='rows'") as warned:
        S = quorvel.distributed.chua_like_norm(given, client)
    ours = [w for w in warned if "neighbourhoods" in str(w.message)]
    assert len(ours) == 1 and ours[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        told = quorvel.distributed.chua_like_norm(given, client, neighbourhoods="columns")
    assert_identical(S, told)


def test_networkx_and_igraph_graphs_are_sent_as_their_adjacency(client):
    A = graph(sp.csc_array, seed=6)
    nx = pytest.importorskip("networkx")
    igraph = pytest.importorskip("igraph")
    directed = nx.DiGraph()
    directed.add_nodes_from(range(N))
    directed.add_weighted_edges_from((int(i), int(j), float(A[i, j])) for i, j in zip(*A.nonzero()))
    g = igraph.Graph(n=N, edges=list(zip(*A.nonzero())), directed=True)
    g.es["weight"] = [float(A[i, j]) for i, j in zip(*A.nonzero())]
    for made in [directed, g]:
        for options in [{}, {"neighbourhoods": "rows", "min_shared": 2}]:
            assert_identical(quorvel.distributed.chua_like_norm(made, client, **options),
                             single_machine(made, **options))


def test_the_default_client_and_the_progress_bar(client, capsys):
    A = graph(sp.csc_array, seed=3)
    with distributed.Client(client.scheduler.address):  # becomes the default client
        S = quorvel.distributed.chua_like_norm(A, progress=True)
    assert_identical(S, single_machine(A))
    assert "100% Completed" in capsys.readouterr().out


@pytest.mark.parametrize("written", [False, True], ids=["gathered", "written"])
def test_a_call_waits_for_nothing_but_its_tasks(client, tmp_path, written):
    A, took = graph(sp.csc_array, seed=7), []
    for _ in range(3):
        started_at = time.perf_counter()
        quorvel.distributed.chua_like_norm(A, client, parts=8, out=tmp_path / "result" if written else None)
        took.append(time.perf_counter() - started_at)
    assert min(took) < 0.5  # the scheduler waits 1 s when asked to cancel a key it has let go of


def star(flavour, seed):
    """graph(flavour, seed) with node 0 linked to every node and every node to it."""
    A = graph(sp.csc_array, seed).tolil()
    A[0, :], A[:, 0] = 1.0, 1.0
    return flavour(A).tocsc()


BOUNDED = [
    ("full", graph(sp.csc_array, seed=13), {}),
    ("upper", graph(sp.csc_array, seed=14), {"form": "upper"}),
    ("rows", graph(sp.csr_array, seed=15), {"neighbourhoods": "rows"}),
    ("a_hub_upper", star(sp.csc_array, seed=16), {"form": "upper"}),
    ("a_hub", star(sp.csc_array, seed=17), {}),
]


@pytest.mark.parametrize("name, A, options", BOUNDED, ids=[c[0] for c in BOUNDED])
def test_the_entry_bounds_hold_every_column_of_the_result(name, A, options):
    matrix = quorvel._sparse.columns(A, rows=options.get("neighbourhoods") == "rows")
    companion = quorvel.library().companion()
    with companion.plan(matrix) as plan:
        bounds = companion.entry_bounds(plan, options.get("form", "full"))
    counts = np.diff(single_machine(A, **options).indptr)
    assert (counts <= bounds).all() and (bounds <= N).all()
    assert bounds.sum() < 3 * counts.sum() or name.startswith("a_hub")  # a bound, but not a loose one


CUTS = [{"min_shared": 2}, {"min_shared": 4}, {"min_weight": 0.2}, {"min_weight": 0.05, "min_shared": 2},
        {"min_weight": 1.5}]


@pytest.mark.parametrize("name, A, options", BOUNDED, ids=[c[0] for c in BOUNDED])
def test_the_kept_bounds_hold_every_column_of_a_pruned_result_within_the_entry_bounds(name, A, options):
    matrix = quorvel._sparse.columns(A, rows=options.get("neighbourhoods") == "rows")
    companion = quorvel.library().companion()
    form = options.get("form", "full")
    with companion.plan(matrix) as plan:
        unpruned = companion.entry_bounds(plan, form)
        assert (companion.kept_bounds(plan, Selection(form)) == unpruned).all()
        for cut in CUTS:
            bounds = companion.kept_bounds(plan, Selection(form, **cut))
            counts = np.diff(single_machine(A, **options, **cut).indptr)
            assert (counts <= bounds).all() and (bounds <= unpruned).all(), cut
            assert bounds.sum() < unpruned.sum() or unpruned.sum() == 0, cut


def test_a_pruned_call_is_cut_into_the_ranges_its_cut_needs(client, tmp_path, monkeypatch):
    monkeypatch.setattr(_memory, "BLOCK_BYTES", 16 << 10)
    A = graph(sp.csc_array, seed=21)
    blocks = {}
    for name, cut in [("unpruned", {}), ("three_in_common", {"min_shared": 3}), ("weight", {"min_weight": 0.25})]:
        out = quorvel.distributed.chua_like_norm(A, client, out=tmp_path / name, **cut)
        assert_identical(quorvel.distributed.load(out), single_machine(A, **cut))
        blocks[name] = len(_blocks.read_manifest(out)["blocks"])
    assert blocks["unpruned"] > 2 * blocks["three_in_common"] and blocks["unpruned"] > 2 * blocks["weight"], blocks


@pytest.mark.parametrize("needed, threads, parts", [(1, 3, 3), (2, 3, 3), (4, 3, 6), (3, 2, 4), (1, 1, 1)])
def test_the_parts_a_graph_needs_are_rounded_up_to_keep_every_thread_busy(needed, threads, parts):
    token, matrix = uuid.uuid4().hex, quorvel._sparse.columns(graph(sp.csc_array, seed=22))
    room = [(2**50, threads)]
    try:
        *_, sizes = _tasks.split_columns(token, matrix, False, Selection("full", 0.0, 2), None, 2**50, room)
        most = sizes["blocks"] // needed + 1
        ranges = _tasks.split_columns(token, matrix, False, Selection("full", 0.0, 2), None, most, room)[2]
    finally:
        _tasks.release(token)
    assert len(ranges) == parts and ranges[0][0] == 0 and ranges[-1][1] == N


def test_ranges_cut_by_bytes_cover_the_columns_each_within_the_most_allowed():
    random = np.random.default_rng(3)
    bounds = random.integers(0, 50, 1000)
    bounds[[10, 500]] = 10_000  # columns that alone take more
    for most in [100, 2_000, 50_000, 10**9]:
        ranges = _memory.split_by_bytes([(0, 400), (400, 401), (401, 1000)], bounds, most)
        assert [first for first, _ in ranges[1:]] == [last for _, last in ranges[:-1]]
        assert ranges[0][0] == 0 and ranges[-1][1] == 1000 and all(first < last for first, last in ranges)
        sizes = [_memory.block_bytes(last - first, bounds[first:last].sum()) for first, last in ranges]
        assert all(size <= most or last == first + 1 for size, (first, last) in zip(sizes, ranges))
        # as few as that allows: no two neighbours within one original range would fit together
        for (first, middle), (_, last) in zip(ranges[:-1], ranges[1:]):
            if middle not in (400, 401):
                assert _memory.block_bytes(last - first, bounds[first:last].sum()) > most


def count_plans():
    """On a worker: counts the plans its process makes from now on, and
    keeps the key of the task that made each."""
    companion = quorvel.library().companion()
    companion.made, companion.made_by, original = 0, [], companion.plan

    def counted(*arguments):
        companion.made += 1
        companion.made_by.append(str(distributed.get_worker().get_current_task()))
        return original(*arguments)

    companion.plan = counted


def plans_made_and_held():
    """On a worker: the plans made since count_plans(), and those still held."""
    from quorvel.distributed import _plans

    companion = quorvel.library().companion()
    made = companion.made
    del companion.plan, companion.made, companion.made_by
    return made, len(_plans._held)


def plans_made_by():
    """On a worker: the keys of the tasks that made its plans since count_plans()."""
    return quorvel.library().companion().made_by


@pytest.mark.parametrize("source", ["scipy", "path"])
def test_each_worker_plans_once_for_all_its_tasks_and_lets_go_at_the_end(client, tmp_path, source):
    A = graph(sp.csc_array, seed=8)
    sp.save_npz(tmp_path / "graph.npz", A)
    client.run(count_plans)
    quorvel.distributed.chua_like_norm(A if source == "scipy" else str(tmp_path / "graph.npz"), client, parts=16)
    made, held = zip(*client.run(plans_made_and_held).values())
    assert sum(made) >= 1 and max(made) == 1 and max(held) == 0


def test_by_default_every_worker_thread_gets_a_range_of_a_graph_one_block_would_hold(client, tmp_path):
    A = graph(sp.csc_array, seed=10)
    written = quorvel.distributed.chua_like_norm(A, client, out=tmp_path / "result")
    assert len(_blocks.read_manifest(written)["blocks"]) == 2  # two workers of one thread
    assert_identical(quorvel.distributed.load(written), single_machine(A))


@pytest.mark.parametrize("parts, ahead", [(16, True), (1, False)])
def test_every_worker_plans_before_its_first_range_unless_some_would_get_none(client, parts, ahead):
    # Planned ahead, every worker reads the graph while the columns are
    # split; with fewer ranges than workers, none plans for nothing.
    client.run(count_plans)
    quorvel.distributed.chua_like_norm(graph(sp.csc_array, seed=9), client, parts=parts)
    made_by = list(client.run(plans_made_by).values())
    client.run(plans_made_and_held)
    assert len(made_by) == 2 and all(len(keys) <= 1 for keys in made_by)
    assert all(keys and keys[0].startswith("quorvel-plan-") for keys in made_by) == ahead
    assert not any(key.startswith("quorvel-plan-") for keys in made_by for key in keys) or ahead


SELECTIONS = [
    ("slice", slice(40, 170)),
    ("slice_with_step_backwards", slice(None, None, -7)),
    ("range", range(0, N, 3)),
    ("list_unordered_with_repeats_and_negatives", [5, N - 1, -1, 5, 0, 150]),
    ("numpy_indices", np.array([299, 1, 2], dtype=np.int32)),
    ("none_of_them", []),
    ("every_column", slice(None)),
]


@pytest.fixture(scope="module")
def written(client, tmp_path_factory):
    """A result written by blocks, and the same result gathered."""
    A, out = graph(sp.csc_matrix, seed=11), tmp_path_factory.mktemp("written")
    quorvel.distributed.chua_like_norm(A, client, form="upper", parts=9, out=out)
    return out, single_machine(A, "upper")


@pytest.mark.parametrize("name, columns", SELECTIONS, ids=[c[0] for c in SELECTIONS])
def test_load_reads_the_columns_asked_for(written, name, columns):
    out, gathered = written
    got, expected = quorvel.distributed.load(out, columns=columns), gathered[:, columns]
    assert type(got) is type(expected) and got.format == "csc" and got.shape == expected.shape
    assert np.array_equal(got.indptr, expected.indptr) and np.array_equal(got.indices, expected.indices)
    assert same_bits(got.data, expected.data)


class GraphFile:
    """A graph given by path: graph.npz in the test's folder, as `write`
    leaves it (None: no file at all)."""

    def __init__(self, write):
        self.write = write

    def made(self, folder):
        path = folder / "graph.npz"
        if self.write is not None:
            self.write(path)
        return str(path)


def row_past_n():
    """A 3 x 3 CSC matrix whose first stored row is 7."""
    made = sp.csc_array(np.eye(3))
    made.indices[0] = 7
    return made


def truncate(path, kept):
    """path, a good graph cut to the fraction `kept` of its bytes (kept < 1)."""
    sp.save_npz(path, graph(sp.csc_array, seed=2))
    whole = path.read_bytes()
    path.write_bytes(whole[:int(kept * len(whole))])


REFUSED = [
    ("form", {"form": "lower"}, ValueError, "chua_like_norm: form must be 'full' or 'upper'"),
    ("negative_min_weight", {"min_weight": -0.1}, ValueError, "chua_like_norm: min_weight must be 0 or more"),
    ("nan_min_weight", {"min_weight": float("nan")}, ValueError, "chua_like_norm: min_weight must be 0 or more"),
    ("negative_min_shared", {"min_shared": -1}, ValueError, "chua_like_norm: min_shared must lie in 0 .. "),
    ("fractional_min_shared", {"min_shared": 2.5}, TypeError, "chua_like_norm: min_shared must be a whole number"),
    ("bool_min_shared", {"min_shared": True}, TypeError, "chua_like_norm: min_shared must be a whole number"),
    ("neighbourhoods", {"neighbourhoods": "in"}, ValueError, "chua_like_norm: neighbourhoods must be 'columns'"),
    ("no_parts", {"parts": 0}, ValueError, "chua_like_norm: parts must be a positive number"),
    ("dense_graph", {"A": np.eye(3)}, TypeError, "chua_like_norm: A must be a scipy sparse matrix or array"),
    ("not_square", {"A": sp.csc_array((3, 4))}, ValueError, "quorvel.distributed.chua_like_norm: W must be a square"),
    ("parts_past_the_limit", {"parts": 2**31}, ValueError, "chua_like_norm: parts must be a positive number"),
    ("out_in_a_bucket", {"out": "s3://bucket/result"}, ValueError,
     "chua_like_norm: out 's3://bucket/result' is a URL; give a path of a file system"),
    ("out_on_another_host", {"out": "file://elsewhere/result"}, ValueError, "chua_like_norm: out 'file://elsewhere"),
    ("graph_over_http", {"A": "https://example.org/graph.npz"}, ValueError,
     "chua_like_norm: the graph 'https://example.org/graph.npz' is a URL"),
    ("empty_out", {"out": ""}, ValueError, "chua_like_norm: out is an empty path"),
    ("missing_file", {"A": GraphFile(None)}, FileNotFoundError,
     "quorvel.distributed.chua_like_norm: there is no file '.*graph.npz'"),
    ("truncated_file", {"A": GraphFile(lambda path: truncate(path, 0.5))}, ValueError,
     "quorvel.distributed.chua_like_norm: '.*graph.npz' is not a .npz of a sparse matrix.*BadZipFile"),
    ("text_file", {"A": GraphFile(lambda path: path.write_text("1 2\n2 3\n"))}, ValueError,
     "quorvel.distributed.chua_like_norm: '.*graph.npz' is not a .npz of a sparse matrix"),
    ("arrays_not_a_matrix", {"A": GraphFile(lambda path: np.savez(path, data=np.ones(3)))}, ValueError,
     "quorvel.distributed.chua_like_norm: '.*graph.npz' is not a .npz of a sparse matrix"),
    ("one_array", {"A": GraphFile(lambda path: np.save(open(path, "wb"), np.eye(3)))}, ValueError,
     "quorvel.distributed.chua_like_norm: '.*graph.npz' is not a .npz of a sparse matrix"),
    ("a_folder", {"A": GraphFile(lambda path: path.mkdir())}, ValueError,
     "quorvel.distributed.chua_like_norm: '.*graph.npz' is not a .npz of a sparse matrix"),
    ("file_not_square", {"A": GraphFile(lambda path: sp.save_npz(path, sp.csc_array(np.ones((3, 4)))))}, ValueError,
     r"quorvel.distributed.chua_like_norm: '.*graph.npz' holds a matrix of shape \(3, 4\); A must be a square"),
    ("file_with_a_row_past_n", {"A": GraphFile(lambda path: sp.save_npz(path, row_past_n()))}, ValueError,
     r"quorvel.distributed.chua_like_norm: W's indices must lie in 0 .. 2, .*\(W is the matrix in '.*graph.npz'\)"),
    ("file_of_complex_values", {"A": GraphFile(lambda path: sp.save_npz(path, sp.csc_array(np.eye(3) * 1j)))},
     TypeError, "quorvel.distributed.chua_like_norm: W must hold real numbers.*in '.*graph.npz'"),
]


@pytest.mark.parametrize("name, keywords, error, says", REFUSED, ids=[c[0] for c in REFUSED])
def test_bad_arguments_are_refused_with_their_name_leaving_a_result_as_it_was(client, written, tmp_path, monkeypatch,
                                                                              name, keywords, error, says):
    out = tmp_path / "result"
    shutil.copytree(written[0], out)
    arguments = {"A": graph(sp.csc_array, seed=1), "client": client, "out": out, **keywords}
    if isinstance(arguments["A"], GraphFile):
        arguments["A"] = arguments["A"].made(tmp_path)
    monkeypatch.chdir(tmp_path)  # where a URL taken for a relative path would make its folder
    before = files_in(tmp_path)
    with pytest.raises(error, match=says):
        quorvel.distributed.chua_like_norm(**arguments)
    assert files_in(tmp_path) == before
    assert_identical(quorvel.distributed.load(out), written[1])


def made_with(name, text):
    """A folder, as a user may have it: out made, holding a file `name` of `text`."""
    def make(out):
        out.mkdir()
        (out / name).write_text(text)
    return make


# Folders a call refuses to write to, what it raises and says after "chua_like_norm: out '...result' ".
FOREIGN_FOLDERS = [
    ("a_file_of_the_users", made_with("notes.txt", "mine"), ValueError,
     r"holds files quorvel.distributed did not write \(notes.txt\); give a new or empty folder"),
    ("a_manifest_of_the_users", made_with("manifest.json", '{"kind": "my pipeline"}'), ValueError,
     r"holds files quorvel.distributed did not write \(manifest.json\)"),
    ("a_manifest_not_json", made_with("manifest.json", "{"), ValueError,
     r"holds files .* did not write \(manifest.json\)"),
    ("a_file_named_as_blocks", made_with("blocks-0123", "not a folder"), ValueError,
     r"holds files .* did not write \(blocks-0123\)"),
    ("many_files", lambda out: [made_with("a", "")(out)] + [(out / f"f{k}").write_text("") for k in range(4)],
     ValueError, r"holds files .* did not write \(a, f0, f1 and 2 more\)"),
    ("a_file_not_a_folder", lambda out: out.write_text("x"), NotADirectoryError, "is a file, not a folder"),
]


@pytest.mark.parametrize("name, make, error, says", FOREIGN_FOLDERS, ids=[c[0] for c in FOREIGN_FOLDERS])
def test_a_folder_holding_what_the_package_did_not_write_is_refused_untouched(client, tmp_path, name, make, error,
                                                                              says):
    make(tmp_path / "result")
    before = files_in(tmp_path)
    with pytest.raises(error, match=f"^quorvel.distributed.chua_like_norm: out '.*result' {says}"):
        quorvel.distributed.chua_like_norm(graph(sp.csc_array, seed=1), client, out=tmp_path / "result")
    assert files_in(tmp_path) == before


def test_a_rerun_replaces_the_result_and_leaves_none_of_its_blocks(client, written, tmp_path):
    out = tmp_path / "result"
    shutil.copytree(written[0], out)
    (out / "blocks-0123456789abcdef0123456789abcdef").mkdir()  # the blocks of a call cut short
    A = graph(sp.csc_array, seed=12)
    assert quorvel.distributed.chua_like_norm(A, client, parts=4, out=out) == str(out)
    manifest = _blocks.read_manifest(out)
    assert [name for name, _ in files_in(out)] == sorted(["manifest.json"] + [b["file"] for b in manifest["blocks"]])
    assert len(manifest["blocks"]) == 4
    assert_identical(quorvel.distributed.load(out), single_machine(A))


class EveryBlockFails(distributed.WorkerPlugin):
    """Makes every block a worker writes fail, as on a full disk."""

    name = "quorvel-every-block-fails"

    def setup(self, worker):
        from quorvel.distributed import _blocks

        def full(*arguments):
            raise OSError("No space left on device")

        self.original, _blocks.write_block = _blocks.write_block, full

    def teardown(self, worker):
        from quorvel.distributed import _blocks

        _blocks.write_block = self.original


@pytest.mark.parametrize("folder", ["finished", "new"])
def test_a_call_failing_on_the_workers_leaves_the_folder_as_it_was(client, written, tmp_path, folder):
    out = tmp_path / "result"
    if folder == "finished":
        shutil.copytree(written[0], out)
    before = files_in(tmp_path)
    client.register_worker_plugin(EveryBlockFails())
    try:
        with pytest.raises(OSError, match="No space left on device"):
            quorvel.distributed.chua_like_norm(graph(sp.csc_array, seed=1), client, parts=4, out=out)
    finally:
        client.unregister_worker_plugin(EveryBlockFails.name)
    assert files_in(tmp_path) == before and out.exists() == (folder == "finished")
    if folder == "finished":
        assert_identical(quorvel.distributed.load(out), written[1])


def test_load_refuses_a_folder_without_a_finished_result(tmp_path):
    with pytest.raises(FileNotFoundError, match="^quorvel.distributed.load: .* holds no manifest.json"):
        quorvel.distributed.load(tmp_path)


LOAD_REFUSED = [
    ("fractional_columns", [1.5], TypeError, "columns must be None, a slice, a range or a sequence"),
    ("column_past_n", [0, N], IndexError, f"a column index is out of range for a matrix of {N} columns"),
    ("column_before_minus_n", [-N - 1], IndexError, "a column index is out of range"),
]


@pytest.mark.parametrize("name, columns, error, says", LOAD_REFUSED, ids=[c[0] for c in LOAD_REFUSED])
def test_load_refuses_columns_it_cannot_give_by_name(written, name, columns, error, says):
    with pytest.raises(error, match=f"^quorvel.distributed.load: {says}"):
        quorvel.distributed.load(written[0], columns=columns)


def middle_block(change):
    """A tampering of a result written by blocks: the arrays of its middle
    block (a dict by name) rewritten by change."""
    def tamper(folder, manifest):
        path = folder / manifest["blocks"][len(manifest["blocks"]) // 2]["file"]
        with np.load(path) as file:
            arrays = dict(file)
        change(arrays)
        np.savez(path, **arrays)
    return tamper


def middle_file(change):
    """A tampering: the middle block's file (a pathlib.Path) changed by change."""
    def tamper(folder, manifest):
        change(folder / manifest["blocks"][len(manifest["blocks"]) // 2]["file"])
    return tamper


def manifest_entry(change):
    """A tampering: the manifest (a dict) rewritten by change."""
    def tamper(folder, manifest):
        change(manifest)
        (folder / "manifest.json").write_text(json.dumps(manifest))
    return tamper


def swap_two_rows_of_a_column(arrays):
    starts = arrays["indptr"]
    k = int(np.flatnonzero(np.diff(starts) >= 2)[0])
    arrays["indices"][starts[k]:starts[k] + 2] = arrays["indices"][starts[k]:starts[k] + 2][::-1].copy()


def cut_last_entry(arrays):
    arrays["indices"], arrays["data"] = arrays["indices"][:-1], arrays["data"][:-1]
    arrays["indptr"] = np.minimum(arrays["indptr"], len(arrays["indices"]))


BLOCK = r"'.*columns-\d+-\d+\.npz'"
MANIFEST = r"'.*manifest\.json'"
# What was done to a result written by blocks, what load raises and says after "quorvel.distributed.load: ".
TAMPERED = [
    ("rows_raised", middle_block(lambda a: a.update(indices=a["indices"] + 10**7)), ValueError,
     f"{BLOCK} holds a row outside 0 .. {N - 1}"),
    ("row_negative", middle_block(lambda a: a["indices"].__setitem__(0, -1)), ValueError,
     f"{BLOCK} holds a row outside"),
    ("rows_swapped", middle_block(swap_two_rows_of_a_column), ValueError,
     f"{BLOCK} holds rows that do not increase within a column"),
    ("indptr_past_the_end", middle_block(lambda a: a["indptr"].__setitem__(-2, a["indptr"][-1] + 1)),
     ValueError, f"{BLOCK} holds an indptr that does not run from 0 to \\d+ without decreasing"),
    ("indptr_not_from_0", middle_block(lambda a: a["indptr"].__setitem__(0, 1)), ValueError,
     f"{BLOCK} holds an indptr that does not run from 0"),
    ("entries_cut", middle_block(cut_last_entry), ValueError, f"{BLOCK} holds \\d+ indices and \\d+ data, not the"),
    ("indices_cut", middle_block(lambda a: a.update(indices=a["indices"][:-1])), ValueError,
     f"{BLOCK} holds \\d+ indices and"),
    ("a_column_cut", middle_block(lambda a: a.update(indptr=a["indptr"][:-1])), ValueError,
     f"{BLOCK} holds \\d+ columns, not the"),
    ("format_csr", middle_block(lambda a: a.update(format=np.array("csr"))), ValueError,
     f"{BLOCK} holds a format other than 'csc'"),
    ("shape_of_the_whole", middle_block(lambda a: a.update(shape=np.array([N, N]))), ValueError,
     f"{BLOCK} gives a shape other than \\[{N}, \\d+\\]: \\[{N}, {N}\\]"),
    ("another_run", middle_block(lambda a: a.update(run=np.array(uuid.uuid4().hex))), ValueError,
     f"{BLOCK} was not written by the run its manifest.json records"),
    ("another_blocks_columns", middle_block(lambda a: a["columns"].__setitem__(0, a["columns"][0] - 1)), ValueError,
     f"{BLOCK} does not hold the columns"),
    ("no_run", middle_block(lambda a: a.pop("run")), ValueError, f"{BLOCK} is not a block written by .*KeyError"),
    ("float_indices", middle_block(lambda a: a.update(indices=a["indices"].astype(float))), ValueError,
     f"{BLOCK} holds indices of shape .* and dtype float64, not a vector of integers"),
    ("float32_data", middle_block(lambda a: a.update(data=a["data"].astype(np.float32))), ValueError,
     f"{BLOCK} holds data of shape .* and dtype float32, not a vector of float64"),
    ("block_truncated", middle_file(lambda path: path.write_bytes(path.read_bytes()[:300])), ValueError,
     f"{BLOCK} is not a block written by quorvel.distributed.chua_like_norm"),
    ("block_missing", middle_file(lambda path: path.unlink()), FileNotFoundError, f"there is no file {BLOCK}"),
    ("manifest_entries", manifest_entry(lambda m: m.update(entries=m["entries"] + 1)), ValueError,
     f"{MANIFEST} gives \\d+ entries, but its blocks hold others"),
    ("manifest_file_elsewhere", manifest_entry(lambda m: m["blocks"][0].update(file="../graph.npz")), ValueError,
     f"{MANIFEST} lists a block that does not follow column 0"),
    ("manifest_gap", manifest_entry(lambda m: m["blocks"].pop(1)), ValueError,
     f"{MANIFEST} lists a block that does not follow column"),
    ("manifest_short", manifest_entry(lambda m: m["blocks"].pop()), ValueError,
     f"{MANIFEST} lists blocks up to column \\d+, not {N}"),
    ("manifest_not_json", lambda folder, _: (folder / "manifest.json").write_text("{"), ValueError,
     f"{MANIFEST} is not the manifest of a similarity written by blocks"),
]


@pytest.mark.parametrize("name, tamper, error, says", TAMPERED, ids=[c[0] for c in TAMPERED])
def test_load_refuses_a_result_tampered_with_by_name(written, tmp_path, name, tamper, error, says):
    out = tmp_path / "copy"
    shutil.copytree(written[0], out)
    manifest = json.loads((out / "manifest.json").read_text())
    middle = manifest["blocks"][len(manifest["blocks"]) // 2]
    tamper(out, manifest)
    for columns in [None, [middle["first"]]]:
        with pytest.raises(error, match=f"^quorvel.distributed.load: {says}"):
            quorvel.distributed.load(out, columns=columns)


def test_a_block_is_replaced_whole_or_not_at_all(tmp_path, monkeypatch):
    def block(seed):
        random = np.random.default_rng(seed)
        return np.array([0, 2, 5]), random.integers(0, 9, 5).astype(np.int32), random.random(5)

    def read():
        with np.load(tmp_path / name) as arrays:
            return [arrays[key] for key in ("indptr", "indices", "data")]

    first = block(1)
    name, _, _ = _blocks.write_block(tmp_path, "run", 9, 10, 12, *first)

    def crashing_savez(file, **arrays):  # a worker dying halfway through the file
        file.write(b"PK\x03\x04 half a block")
        raise OSError("killed")

    monkeypatch.setattr(_blocks.np, "savez", crashing_savez)
    with pytest.raises(OSError, match="killed"):
        _blocks.write_block(tmp_path, "run", 9, 10, 12, *block(2))
    monkeypatch.undo()
    assert all(np.array_equal(a, b) for a, b in zip(read(), first))
    assert os.listdir(tmp_path) == [name]

    second = block(3)
    _blocks.write_block(tmp_path, "run", 9, 10, 12, *second)
    assert all(np.array_equal(a, b) for a, b in zip(read(), second)) and os.listdir(tmp_path) == [name]


def recording_flushes(monkeypatch, folder):
    """The paths os.fsync is given from now on, relative to folder ("." for folder itself)."""
    flushed, fsync = [], os.fsync

    def recorded(descriptor):
        flushed.append(os.path.relpath(os.readlink(f"/proc/self/fd/{descriptor}"), folder))
        fsync(descriptor)

    monkeypatch.setattr(os, "fsync", recorded)
    return flushed


def small_block(folder, first):
    return _blocks.write_block(folder, "run", 9, first, first + 2, np.array([0, 1, 1]),
                               np.array([3], dtype=np.int32), np.array([0.5]))[0]


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="reads which file a descriptor is from /proc")
def test_a_block_is_flushed_behind_its_task_file_first_then_its_name(tmp_path, monkeypatch):
    flushed = recording_flushes(monkeypatch, tmp_path)
    names = [small_block(tmp_path, first) for first in (0, 2)]
    assert flushed == []  # the task does not wait for the disk
    for name in names:
        _flushes.flush_later("call", str(tmp_path), name)
    assert _flushes.flushed("call") == names and _flushes.flushed("call") == []
    assert flushed == [names[0], ".", names[1], "."]


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="reads which file a descriptor is from /proc")
def test_the_client_flushes_the_blocks_no_worker_vouches_for(tmp_path, monkeypatch):
    names = [small_block(tmp_path, first) for first in (0, 2, 4)]

    class Client:  # one writer answers for its block, one has failed, one is gone
        def __init__(self, answer):
            self.answer = answer

        def run(self, function, token, workers, on_error):
            assert function is _tasks.flushed and token == "call" and on_error == "return"
            if isinstance(self.answer, Exception):
                raise self.answer
            return self.answer

    for answer, by_the_client in [({"a": [names[0]], "b": OSError("disk")}, names[1:]),
                                  (KeyError("tcp://gone"), names)]:
        flushed = recording_flushes(monkeypatch, tmp_path)
        quorvel.distributed._call._flushed(Client(answer), "call", str(tmp_path), names, {"a", "b"})
        assert flushed == by_the_client + ["."]
        monkeypatch.undo()


def test_a_block_holds_the_arrays_other_readers_expect(tmp_path):
    run = uuid.uuid4().hex
    name, entries, size = _blocks.write_block(tmp_path, run, 9, 10, 12, np.array([0, 2, 3]),
                                              np.array([1, 4, 0], dtype=np.int32), np.array([0.5, 1.0, 2.0]))
    assert (name, entries, size) == ("columns-0000000010-0000000012.npz", 3, os.path.getsize(tmp_path / name))
    with np.load(tmp_path / name) as arrays:
        assert {key: (arrays[key].dtype.str, arrays[key].tolist()) for key in arrays} == {
            "data": ("<f8", [0.5, 1.0, 2.0]), "indices": ("<i4", [1, 4, 0]), "indptr": ("<i8", [0, 2, 3]),
            "format": ("<U3", "csc"), "shape": ("<i8", [9, 2]), "run": ("<U32", run), "columns": ("<i8", [10, 12])}
    assert (sp.load_npz(tmp_path / name).toarray() == [[0, 2], [0.5, 0], [0, 0], [0, 0], [1, 0]] + [[0, 0]] * 4).all()


def test_import_quorvel_leaves_dask_out():
    imported = subprocess.run([sys.executable, "-c", "import sys, quorvel, quorvel.distributed; "
                               "print(sorted(m for m in sys.modules if m.split('.')[0] in ('dask', 'distributed')))"],
                              capture_output=True, text=True, check=True).stdout
    assert imported.strip() == "[]"


def test_a_worker_killed_mid_task_costs_only_a_rerun(client, tmp_path):
    A, flags = graph(sp.csc_array, seed=21), tmp_path / "flags"
    flags.mkdir()
    client.register_worker_plugin(BlocksWait(str(flags)))
    try:
        outcome = {}
        call = threading.Thread(target=lambda: outcome.update(S=quorvel.distributed.chua_like_norm(
            A, client, form="upper", min_weight=0.1, parts=8)))
        call.start()
        wait_until(lambda: os.listdir(flags), 30, "a block to start")
        os.kill(int(min(os.listdir(flags)).split("-")[1]), signal.SIGKILL)  # the worker running it, mid-task
        (flags / "go").touch()
        call.join(60)
        assert_identical(outcome["S"], single_machine(A, "upper", 0.1))
    finally:
        (flags / "go").touch()
        client.unregister_worker_plugin(BlocksWait.name)
        client.wait_for_workers(2, timeout=60)


class WritesOnItsOwnDisk(distributed.WorkerPlugin):
    """Makes each worker write its blocks under a folder of its own (root +
    the path it is given), as a worker whose disk is not the client's
    would: the folder is there, but not the client's."""

    name = "quorvel-writes-on-its-own-disk"

    def __init__(self, root):
        self.root = root

    def setup(self, worker):
        from quorvel.distributed import _blocks

        original, root = _blocks.write_block, self.root

        def elsewhere(directory, *arguments):
            own = root + os.fspath(directory)
            os.makedirs(own, exist_ok=True)
            return original(own, *arguments)

        self.original, _blocks.write_block = original, elsewhere

    def teardown(self, worker):
        from quorvel.distributed import _blocks

        _blocks.write_block = self.original


def test_blocks_the_client_cannot_see_are_named_and_no_manifest_written(client, tmp_path):
    A = graph(sp.csc_array, seed=31)
    client.register_worker_plugin(WritesOnItsOwnDisk(str(tmp_path / "workers-disk")))
    try:
        with pytest.raises(FileNotFoundError, match=r"^quorvel.distributed.chua_like_norm: 4 of the 4 blocks written "
                           r"are not in '.*result' as this client sees it: blocks-[0-9a-f]{32}/columns-0000000000-\d+"
                           r"\.npz \(written by the worker at tcp://127.0.0.1:\d+, \d+ bytes; missing here\), .* and "
                           "1 more; out must be a folder that this client and every worker share"):
            quorvel.distributed.chua_like_norm(A, client, parts=4, out=tmp_path / "result")
    finally:
        client.unregister_worker_plugin(WritesOnItsOwnDisk.name)
    assert not (tmp_path / "result").exists()
