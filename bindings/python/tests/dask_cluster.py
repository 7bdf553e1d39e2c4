"""What the tests of quorvel.distributed share: the graph they run on, the
single-machine result it must equal, and clusters on 127.0.0.1, a local
one or a scheduler and workers started as programs of their own. Import
it first: without dask.distributed, it skips the test file importing it
(or fails it, when QUORVEL_REQUIRE_HOSTS is set)."""

import contextlib
import os
import signal
import subprocess
import sys
import time

import pytest

try:
    import cloudpickle
    import distributed
except ImportError:
    if os.environ.get("QUORVEL_REQUIRE_HOSTS"):
        raise
    pytest.skip("dask.distributed is not installed (Debian: python3-dask, python3-distributed)",
                allow_module_level=True)
import numpy as np
import scipy.sparse as sp

import quorvel
from checks import same_bits

N = 300


def graph(flavour, seed, n=N):
    """A directed graph of n nodes, most with 4 to 12 out-links of mixed
    weights (a few zero or negative: no edge), some with none."""
    random = np.random.default_rng(seed)
    degrees = random.integers(4, 13, n)
    degrees[random.choice(n, n // 15, replace=False)] = 0
    columns = np.repeat(np.arange(n), degrees)
    rows = random.integers(0, n, len(columns))
    values = random.choice([1.0, 0.5, 2.0, 0.0, -1.0], len(columns), p=[0.5, 0.2, 0.2, 0.05, 0.05])
    return flavour((values, (rows, columns)), shape=(n, n)).tocsc()


def single_machine(A, form="full", min_weight=0.0, **options):
    return quorvel.chua_like_norm(A, form=form, min_weight=min_weight, **options)


def assert_identical(got, expected):
    """Same flavour and format, same arrays with the same dtypes, same bits."""
    assert type(got) is type(expected) and got.shape == expected.shape
    for name in ("indptr", "indices"):
        a, b = getattr(got, name), getattr(expected, name)
        assert a.dtype == b.dtype and np.array_equal(a, b), name
    assert same_bits(got.data, expected.data)


def files_in(folder):
    """Every file below folder, by its path there, with its size."""
    return sorted((os.path.relpath(os.path.join(place, name), folder), os.path.getsize(os.path.join(place, name)))
                  for place, _, names in os.walk(folder) for name in names)


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {seconds} s for {what}")
        time.sleep(0.05)


_by_value = {}  # module name -> how many sent_by_value blocks ask for it


@contextlib.contextmanager
def sent_by_value(*modules):
    """Functions and plugins of these modules pickled with their code, as
    workers cannot import the tests; such blocks may nest."""
    for module in modules:
        if not _by_value.get(module.__name__):
            cloudpickle.register_pickle_by_value(module)
        _by_value[module.__name__] = _by_value.get(module.__name__, 0) + 1
    try:
        yield
    finally:
        for module in modules:
            _by_value[module.__name__] -= 1
            if not _by_value[module.__name__]:
                cloudpickle.unregister_pickle_by_value(module)


@contextlib.contextmanager
def local_cluster(workers=2, **options):
    """A client of a LocalCluster of worker processes."""
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, **options) as cluster, distributed.Client(cluster) as made:
        yield made


class Processes:
    """A scheduler and workers started as programs of their own on
    127.0.0.1, each on a port of its own choosing, run in folder (their
    log: folder/cluster.log); stop() ends them all."""

    def __init__(self, folder):
        self.folder, self.workers, self.scheduler = folder, [], None
        self.scheduler_file = folder / "scheduler.json"
        self._log = open(folder / "cluster.log", "w")
        self.scheduler = self._started(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                        "--no-dashboard", "--scheduler-file", str(self.scheduler_file)])
        wait_until(self.scheduler_file.exists, 60, "the scheduler's file")
        with self.client() as watcher:
            self.address = watcher.scheduler.address

    def add_workers(self, count, *options, wait=True):
        """Starts count workers of one thread each, with these options of
        dask worker (such as "--memory-limit", "200MB")."""
        for _ in range(count):
            self.workers.append(self._started(["distributed.cli.dask_worker", self.address, "--host", "127.0.0.1",
                                               "--nthreads", "1", "--no-dashboard", *options]))
        if wait:
            with self.client() as watcher:
                watcher.wait_for_workers(len(self.workers), timeout=60)

    def client(self, **options):
        return distributed.Client(scheduler_file=str(self.scheduler_file), timeout=30, **options)

    def stop(self):
        for process in reversed([self.scheduler] + self.workers):  # the workers first: none waits for a scheduler
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._log.close()

    def _started(self, command):
        return subprocess.Popen([sys.executable, "-m", *command], stdout=self._log, stderr=subprocess.STDOUT,
                                cwd=self.folder)


def command_line(*arguments, cwd, timeout=120):
    """python -m quorvel.distributed with these arguments, run in cwd."""
    return subprocess.run([sys.executable, "-m", "quorvel.distributed", *map(str, arguments)], capture_output=True,
                          text=True, timeout=timeout, cwd=cwd)


class BlocksWait(distributed.WorkerPlugin):
    """Makes every block a worker starts wait, once it has said so (a file
    started-PID-TIME in folder), until a file folder/go is there (or a
    minute has passed)."""

    name = "quorvel-blocks-wait"

    def __init__(self, folder):
        self.folder = folder

    def setup(self, worker):
        companion = quorvel.library().companion()
        original, folder = companion.similarity_block, self.folder

        def waiting(*arguments):
            open(os.path.join(folder, f"started-{os.getpid()}-{time.monotonic_ns()}"), "w").close()
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(folder, "go")) and time.monotonic() < deadline:
                time.sleep(0.02)
            return original(*arguments)

        companion.similarity_block = waiting

    def teardown(self, worker):
        del quorvel.library().companion().similarity_block


def saved(A, path):
    """A written to path by scipy.sparse.save_npz, and A as load_npz gives it back."""
    sp.save_npz(path, A)
    return sp.load_npz(path)
