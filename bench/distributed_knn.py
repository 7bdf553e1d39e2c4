"""The similarity of a directed k-nearest-neighbour graph on a local Dask
cluster, written by blocks, against the single-process call with as many
threads as the cluster has workers, timed in the same run on the same graph.

    /usr/bin/python3 bench/distributed_knn.py                   # n = 100 000, k = 20
    /usr/bin/python3 bench/distributed_knn.py --copies 10       # n = 1 000 000
    /usr/bin/python3 bench/distributed_knn.py --copies 10 --workers 1 2 4 --load graph.bin
    MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=100000000000 /usr/bin/python3 bench/distributed_knn.py

The graph: the exact kNN graph of --n points (bench/sparse_knn.py makes
it), and with --copies C, C copies of it side by side under one random
relabelling of all C n nodes, a stand-in for the kNN graph of C n points
whose exact tree would take long. Each side is called --repeats times, the
first call and the best of the others reported, unpruned and pruned by
common count (--min-shared, default 3) and by weight (--min-weight,
default 1/15): wall and CPU time of each (the cluster's CPU
time adds up the workers' and the client's), their ratios (cluster over
single process; on a busy machine the CPU ratio shows what the wall time
lost to other processes), entries kept, the peak resident memory of each
worker and of the single process during the first call (the peak is reset
before each call through /proc/self/clear_refs), and the size of the
blocks written.
The blocks of the last cluster call are read back one at a time and
checked bit for bit against the single-process result. With several
--workers counts, each gets a cluster of its own and a single process with
as many threads, and the end compares each cluster with the one of the
fewest workers. --save and --load keep the neighbour indices (as
bench/sparse_knn.py does), so that runs share one graph without making it
again.

The workers get the parent's MALLOC_* variables (Dask's nanny would set its
own), so both sides keep freed memory alike. Uses the installed quorvel
package, or QUORVEL_LIBRARY pointing at a built module (its companion
beside it).
"""

import argparse
import os
import resource
import shutil
import tempfile
import time

import dask
import numpy as np
from distributed import Client, LocalCluster

import quorvel
import quorvel.distributed
from quorvel.distributed import _blocks
from sparse_knn import as_matrix, knn_neighbours, same_bits

GIB = 2**30


# The two readings below are those of process_memory.py, defined again here
# because client.run sends functions of this script to the workers by value,
# where a module beside it may not be importable.
def reset_peak():
    """Makes the process's peak resident memory its current one (Linux)."""
    with open("/proc/self/clear_refs", "w") as file:
        file.write("5")


def peak_resident_bytes():
    with open("/proc/self/status") as file:
        for line in file:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def cpu_seconds():
    """CPU time of this process, all its threads, user and system."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


class Call:
    """A call's result (or None), wall and CPU seconds, and peak resident
    memory of each process that worked on it."""

    def __init__(self, made, wall, cpu, peaks):
        self.made, self.wall, self.cpu, self.peaks = made, wall, cpu, peaks

    def __str__(self):
        return f"{self.wall:.2f} s wall, {self.cpu:.2f} s CPU"


def single_process(A, threads, cut, keep):
    reset_peak()
    start, cpu = time.perf_counter(), cpu_seconds()
    S = quorvel.chua_like_norm(A, n_jobs=threads, **cut)
    return Call(S if keep else None, time.perf_counter() - start, cpu_seconds() - cpu, [peak_resident_bytes()])


def on_cluster(A, client, cut, out, keep):
    """The workers' CPU time and the client's are added up."""
    shutil.rmtree(out, ignore_errors=True)
    client.run(reset_peak)
    workers_cpu = client.run(cpu_seconds)
    start, cpu = time.perf_counter(), cpu_seconds()
    quorvel.distributed.chua_like_norm(A, client, out=out, **cut)
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    cpu += sum(seconds - workers_cpu[worker] for worker, seconds in client.run(cpu_seconds).items())
    return Call(None, wall, cpu, list(client.run(peak_resident_bytes).values()))


def measured(name, call, repeats):
    """The first call, whose result it keeps, and the repeated one of least
    wall time, whose result it drops at once."""
    first = call(keep=True)
    best = min((call(keep=False) for _ in range(repeats - 1)), key=lambda made: made.wall, default=first)
    print(f"  {name}: first {first}; best of {repeats - 1} more {best}; peak resident memory in the first "
          f"call {', '.join(f'{peak / GIB:.2f}' for peak in first.peaks)} GiB")
    return first, best


def same_as_blocks(S, out):
    """Whether the blocks in out hold S, bit for bit, read a block at a time."""
    for block in _blocks.read_manifest(out)["blocks"]:
        columns = slice(block["first"], block["last"])
        if not same_bits(S[:, columns], quorvel.distributed.load(out, columns=columns)):
            return False
    return True


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(place, name)) for place, _, names in os.walk(folder) for name in names)


def neighbours_of(arguments):
    """The n x k neighbour indices: read from --load, or made (and written to --save)."""
    if arguments.load:
        return np.fromfile(arguments.load, dtype="<i4").reshape(arguments.n, arguments.k)
    neighbours = knn_neighbours(arguments.n, arguments.k)
    if arguments.save:
        neighbours.astype("<i4").tofile(arguments.save)
    return neighbours


def cuts(arguments):
    """What each run keeps, by name: the options of both calls."""
    return {"unpruned": {}, f"min_shared = {arguments.min_shared}": {"min_shared": arguments.min_shared},
            f"min_weight = {arguments.min_weight:.6g}": {"min_weight": arguments.min_weight}}


def on_workers(A, workers, arguments, out):
    """Both sides with `workers` workers and as many threads: for each cut,
    the cluster's first call and its best."""
    spawn_environment = {name: value for name, value in os.environ.items() if name.startswith("MALLOC_")}
    cluster_calls = {}
    with dask.config.set({"distributed.nanny.pre-spawn-environ": spawn_environment}), \
            LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                         dashboard_address=None) as cluster, Client(cluster) as client:
        for name, cut in cuts(arguments).items():
            print(f"{workers} workers, {name}:")
            first, best = measured(f"single process, n_jobs={workers}",
                                   lambda keep: single_process(A, workers, cut, keep), arguments.repeats)
            cluster_first, cluster_best = measured(f"{workers} workers, written by blocks",
                                                   lambda keep: on_cluster(A, client, cut, out, keep),
                                                   arguments.repeats)
            S = first.made
            print(f"  {S.nnz} entries kept ({S.nnz / A.shape[0]:.1f} a node), {folder_bytes(out) / GIB:.2f} GiB "
                  f"of blocks; identical to the single process: {same_as_blocks(S, out)}")
            print(f"  ratio cluster / single process: first {cluster_first.wall / first.wall:.2f} in wall time, "
                  f"{cluster_first.cpu / first.cpu:.2f} in CPU time; repeated {cluster_best.wall / best.wall:.2f} "
                  f"in wall time, {cluster_best.cpu / best.cpu:.2f} in CPU time")
            cluster_calls[name] = cluster_first, cluster_best
            del first, best, S
    return cluster_calls


def print_scaling(calls):
    """Each cluster's speed against the one of the fewest workers, first call and best."""
    fewest = min(calls)
    for name in calls[fewest]:
        base_first, base_best = calls[fewest][name]
        ratios = ", ".join(f"{workers} workers first {base_first.wall / first.wall:.2f}x, best "
                           f"{base_best.wall / best.wall:.2f}x"
                           for workers, by_cut in sorted(calls.items()) for first, best in [by_cut[name]])
        print(f"{name}, speed against {fewest} worker(s): {ratios}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=100_000, help="points of the kNN graph (default 100000)")
    parser.add_argument("--k", type=int, default=20, help="neighbours of each point (default 20)")
    parser.add_argument("--copies", type=int, default=1, help="relabelled copies of the graph (default 1)")
    parser.add_argument("--workers", type=int, nargs="+", default=[2],
                        help="worker processes, one thread each; several counts are timed in turn (default 2)")
    parser.add_argument("--repeats", type=int, default=3, help="calls of each side (default 3)")
    parser.add_argument("--min-shared", type=int, default=3, help="the run pruned by common count's min_shared")
    parser.add_argument("--min-weight", type=float, default=1 / 15, help="the run pruned by weight's min_weight")
    parser.add_argument("--out", help="folder for the blocks (default: a new one under the system's temp folder)")
    parser.add_argument("--save", help="write the n x k neighbour indices (little-endian int32) to this path")
    parser.add_argument("--load", help="read the neighbour indices from this path instead of building the tree")
    arguments = parser.parse_args()
    if min(arguments.workers) < 1:
        parser.error("--workers takes counts of 1 or more")

    A = as_matrix(neighbours_of(arguments), arguments.copies, shuffle=arguments.copies > 1)
    print(f"graph: n = {A.shape[0]}, k = {arguments.k} ({arguments.copies} x {arguments.n} points), "
          f"{A.nnz} edges")
    out = arguments.out or tempfile.mkdtemp(prefix="quorvel-blocks-")
    calls = {workers: on_workers(A, workers, arguments, out) for workers in arguments.workers}
    if len(calls) > 1:
        print_scaling(calls)
    if arguments.out is None:
        shutil.rmtree(out)


if __name__ == "__main__":
    main()
