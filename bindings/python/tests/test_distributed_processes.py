"""quorvel.distributed on a scheduler and workers started as programs of
their own, as a cluster user runs them, driven by the command line: its
results, what it says when the scheduler is wrong or lost, and what a
finished result in its folder keeps through it all."""

import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
import scipy.sparse as sp

import dask_cluster  # first: it skips this file where dask.distributed is missing
import quorvel.distributed
from quorvel.distributed import _blocks, _memory
from dask_cluster import (BlocksWait, Processes, assert_identical, command_line, files_in, graph, saved,
                          sent_by_value, single_machine, wait_until)


@pytest.fixture
def processes(tmp_path):
    """A scheduler started as a program; its workers are the test's to add."""
    started = Processes(tmp_path)
    try:
        with sent_by_value(sys.modules[__name__], dask_cluster):
            yield started
    finally:
        started.stop()


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    """A result written by blocks (on a cluster of its own)."""
    out = tmp_path_factory.mktemp("written") / "result"
    with sent_by_value(dask_cluster), dask_cluster.local_cluster(workers=1) as client:
        quorvel.distributed.chua_like_norm(graph(sp.csc_array, seed=40), client, parts=3, out=out)
    return out


@pytest.fixture
def finished(written, tmp_path):
    """A copy of that result in tmp_path/result, and what load gives for it."""
    shutil.copytree(written, tmp_path / "result")
    return tmp_path / "result", single_machine(graph(sp.csc_array, seed=40))


def test_the_command_line_on_a_separately_started_cluster(processes, tmp_path):
    # The workers run in tmp_path; the client in a folder of its own, given relative paths.
    processes.add_workers(2)
    here = tmp_path / "client"
    here.mkdir()
    A = saved(graph(sp.csc_array, seed=5), here / "graph.npz")
    for cluster in [["--scheduler", processes.address], ["--scheduler-file", processes.scheduler_file]]:
        ran = command_line("graph.npz", "similarity", *cluster, "--form", "upper", "--min-weight", "0.2",
                           "--min-shared", "2", "--neighbourhoods", "rows", "--parts", "6", cwd=here)
        assert ran.returncode == 0, ran.stderr
        expected = single_machine(A, "upper", 0.2, min_shared=2, neighbourhoods="rows")
        assert ran.stdout == (f"{here / 'similarity'}: the 300 x 300 similarity (upper, min_weight 0.2, min_shared 2)"
                              f", {expected.nnz} entries in 6 blocks\n")
        assert_identical(quorvel.distributed.load(here / "similarity"), expected)
        assert not (tmp_path / "similarity").exists()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


NOWHERE = f"tcp://127.0.0.1:{free_port()}"  # no scheduler listens there
# What the command line is given besides GRAPH.npz OUTDIR (or in their place: --graph-is, --out-is), its exit
# status and the last line it writes to stderr (a regular expression); with status 1, the only one.
COMMAND_LINE_REFUSED = [
    ("no_scheduler_there", ["--scheduler", NOWHERE, "--timeout", "1"], 1,
     rf"python -m quorvel.distributed: cannot reach a Dask scheduler at {NOWHERE} \(OSError: Timed out trying to "
     rf"connect to {NOWHERE} after 1 s\)$"),
    ("an_address_it_cannot_read", ["--scheduler", "scheduler-host"], 1,
     r"python -m quorvel.distributed: cannot reach a Dask scheduler at scheduler-host \(ValueError: "),
    ("no_scheduler_file", ["--scheduler-file", "nowhere.json"], 1,
     r"python -m quorvel.distributed: there is no scheduler file 'nowhere.json'$"),
    # Refused before any scheduler is tried: the time-out would take a minute.
    ("no_parts", ["--scheduler", NOWHERE, "--timeout", "60", "--parts", "0"], 1,
     r"quorvel.distributed.chua_like_norm: parts must be a positive number of column ranges, not 0$"),
    ("nan_min_weight", ["--scheduler", NOWHERE, "--timeout", "60", "--min-weight", "nan"], 1,
     r"quorvel.distributed.chua_like_norm: min_weight must be 0 or more"),
    ("no_graph", ["--scheduler", NOWHERE, "--timeout", "60", "--graph-is", "missing.npz"], 1,
     r"quorvel.distributed.chua_like_norm: there is no file '.*missing.npz'$"),
    ("out_in_a_bucket", ["--scheduler", NOWHERE, "--timeout", "60", "--out-is", "s3://bucket/result"], 1,
     r"quorvel.distributed.chua_like_norm: out 's3://bucket/result' is a URL"),
    ("no_local_workers", ["--local-workers", "0"], 2, r".*: error: argument --local-workers: 0 is below 1$"),
    ("fewer_local_workers", ["--local-workers", "-1"], 2, r".*: error: argument --local-workers: -1 is below 1$"),
    ("no_threads", ["--local-workers", "1", "--threads-per-worker", "0"], 2,
     r".*: error: argument --threads-per-worker: 0 is below 1$"),
    ("no_time", ["--scheduler", NOWHERE, "--timeout", "0"], 2,
     r".*: error: argument --timeout: '0' is not a number of seconds above 0$"),
]


def taken_out(options, key, default):
    """options without `key VALUE`, and VALUE (default when key is not there)."""
    if key not in options:
        return options, default
    at = options.index(key)
    return options[:at] + options[at + 2:], options[at + 1]


@pytest.mark.parametrize("name, options, status, says", COMMAND_LINE_REFUSED, ids=[c[0] for c in COMMAND_LINE_REFUSED])
def test_the_command_line_says_in_one_line_what_it_cannot_do(finished, tmp_path, name, options, status, says):
    saved(graph(sp.csc_array, seed=1), tmp_path / "graph.npz")
    options, graph_file = taken_out(options, "--graph-is", "graph.npz")
    options, out = taken_out(options, "--out-is", "result")
    before = files_in(tmp_path)
    ran = command_line(graph_file, out, *options, cwd=tmp_path, timeout=30)
    lines = ran.stderr.splitlines()
    assert ran.returncode == status and ran.stdout == "" and re.match(says, lines[-1]), ran.stderr
    assert status == 2 or len(lines) == 1, ran.stderr
    assert files_in(tmp_path) == before
    assert_identical(quorvel.distributed.load(finished[0]), finished[1])


def test_a_lost_scheduler_is_one_line_naming_it_and_the_result_stays(processes, finished, tmp_path):
    processes.add_workers(1)
    saved(graph(sp.csc_array, seed=2), tmp_path / "graph.npz")
    (tmp_path / "flags").mkdir()
    before = files_in(finished[0])
    with processes.client() as watcher:
        watcher.register_worker_plugin(BlocksWait(str(tmp_path / "flags")))
    running = subprocess.Popen([sys.executable, "-m", "quorvel.distributed", "graph.npz", "result", "--scheduler",
                                processes.address, "--timeout", "2", "--parts", "3"], cwd=tmp_path, text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_until(lambda: os.listdir(tmp_path / "flags"), 60, "a block to start")
        processes.scheduler.kill()
        out, err = running.communicate(timeout=60)
    finally:
        running.kill()
        (tmp_path / "flags" / "go").touch()
    assert running.returncode == 1 and out == ""
    assert err.splitlines() == [f"quorvel.distributed.chua_like_norm: lost the Dask scheduler at "
                                     f"{processes.address}; the call did not finish"], err
    assert files_in(finished[0]) == before
    assert_identical(quorvel.distributed.load(finished[0]), finished[1])


def neighbours_drawn(n, k, seed):
    """A graph of n nodes, each with k out-links drawn at random (weight 1)."""
    random = np.random.default_rng(seed)
    return sp.csc_array((np.ones(n * k), (random.integers(0, n, n * k), np.repeat(np.arange(n), k))), shape=(n, n))


REFUSAL = (r"^quorvel.distributed.chua_like_norm: a worker needs about (?P<need>\d+) MiB for this graph{parts} \(the "
           r"graph and its plan (?P<held>\d+) MiB, and 1 task at once of up to \d+ MiB each\), but the worker at "
           r"tcp://127.0.0.1:\d+ holds (?P<holding>\d+) MiB already and Dask pauses it at (?P<pause>\d+) MiB of its "
           r"memory limit of 191 MiB; give the workers more memory \(dask worker --memory-limit\)")


def test_a_worker_too_small_is_refused_at_once_with_the_memory_it_needs(processes, tmp_path):
    processes.add_workers(1, "--memory-limit", "200MB")
    with processes.client() as client:
        quorvel.distributed.chua_like_norm(graph(sp.csc_array, seed=1), client)  # the worker imports what it runs
        time.sleep(1.5)  # and tells the scheduler how much that made it hold
        started_at = time.monotonic()
        big = neighbours_drawn(200_000, 30, seed=1)
        saved(big, tmp_path / "big.npz")
        for given in [big, str(tmp_path / "big.npz")]:  # a path: sized from its file's headers, not read
            with pytest.raises(MemoryError, match=REFUSAL.format(parts="") + "$") as refused:
                quorvel.distributed.chua_like_norm(given, client)
            figures = {name: int(value) for name, value in re.match(REFUSAL.format(parts=""),
                                                                     str(refused.value)).groupdict().items()}
            assert figures["pause"] == 153 and figures["need"] > figures["pause"] - figures["holding"]
            assert figures["held"] > 6_000_000 * 12 / 2**20  # the graph's rows and values at the least

        A = neighbours_drawn(50_000, 20, seed=2)
        with pytest.raises(MemoryError, match=REFUSAL.format(parts=" in 1 parts") +
                           r" or fewer threads, or more parts \(about (\d+); parts=None chooses them\)$") as refused:
            quorvel.distributed.chua_like_norm(A, client, parts=1, min_shared=3, out=tmp_path / "result")
        assert not (tmp_path / "result").exists() and time.monotonic() - started_at < 30
        enough = int(re.search(r"about (\d+);", str(refused.value)).group(1))
        assert enough > 1

        expected = single_machine(A, min_shared=3)
        for parts in [None, 2 * enough]:  # twice: what the worker holds grows a little with each call
            written = quorvel.distributed.chua_like_norm(A, client, parts=parts, min_shared=3, out=tmp_path / "result")
            assert_identical(quorvel.distributed.load(written), expected)
            assert len(_blocks.read_manifest(written)["blocks"]) >= enough
        assert [worker["status"] for worker in client.scheduler_info()["workers"].values()] == ["running"]


def test_a_call_made_before_the_workers_join_splits_as_the_graph_needs(processes, tmp_path, monkeypatch):
    monkeypatch.setattr(_memory, "BLOCK_BYTES", 64 << 10)  # the test's graph then needs a few parts
    A = graph(sp.csc_array, seed=9)
    outcome = {}
    with processes.client() as client:
        early = threading.Thread(target=lambda: outcome.update(early=quorvel.distributed.chua_like_norm(
            A, client, out=tmp_path / "early")))
        early.start()
        time.sleep(1)  # the call waits for workers with its tasks not yet split
        processes.add_workers(2, wait=False)
        early.join(120)
        late = quorvel.distributed.chua_like_norm(A, client, out=tmp_path / "late")
    ranges = [[(block["first"], block["last"]) for block in _blocks.read_manifest(out)["blocks"]]
              for out in (outcome["early"], late)]
    assert ranges[0] == ranges[1] and len(ranges[0]) > 4
    assert_identical(quorvel.distributed.load(outcome["early"]), single_machine(A))


def what_the_package_holds(dask_worker):
    """On a worker: the calls whose plans it holds, and the package's keys in its memory."""
    from quorvel.distributed import _plans

    return _plans.held_tokens(), sorted(str(key) for key in dask_worker.data if str(key).startswith("quorvel-"))


CALLS_FROM_A_CLIENT = """
import sys
import distributed, scipy.sparse as sp
import quorvel.distributed
client = distributed.Client(sys.argv[1], timeout=30)
quorvel.distributed.chua_like_norm(sp.load_npz(sys.argv[2]), client, parts=4)
"""


def test_a_client_killed_leaves_nothing_on_the_workers(processes, tmp_path):
    processes.add_workers(2)
    (tmp_path / "flags").mkdir()
    saved(graph(sp.csc_array, seed=3), tmp_path / "graph.npz")
    (tmp_path / "client.py").write_text(CALLS_FROM_A_CLIENT)
    with processes.client() as watcher:
        watcher.register_worker_plugin(BlocksWait(str(tmp_path / "flags")))
        client = subprocess.Popen([sys.executable, "client.py", processes.address, "graph.npz"], cwd=tmp_path,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: len(os.listdir(tmp_path / "flags")) >= 2, 60, "a block to start on each worker")
            held = watcher.run(what_the_package_holds)
            assert all(len(tokens) == 1 and f"quorvel-graph-{tokens[0]}" in keys for tokens, keys in held.values())
            client.kill()
            client.wait(30)
        finally:
            client.kill()
            (tmp_path / "flags" / "go").touch()  # the blocks under way end, unwanted
        wait_until(lambda: all(held == ([], []) for held in watcher.run(what_the_package_holds).values()), 30,
                   "the workers to let go of the plans of a client killed")
        watcher.unregister_worker_plugin(BlocksWait.name)
