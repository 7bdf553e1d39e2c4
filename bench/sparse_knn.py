"""The similarity of a directed k-nearest-neighbour graph, from Python:
quorvel's sparse call against the fastest scipy code we know for it
(B.T @ B and the formula in numpy), timed in the same run on the same graph,
with the bits of the two results compared.

    /usr/bin/python3 bench/sparse_knn.py                    # n = 100 000, k = 20
    /usr/bin/python3 bench/sparse_knn.py --copies 10 --shuffle --no-baseline
    /usr/bin/python3 bench/sparse_knn.py --n 20000 --save graph.bin --graph-only
    /usr/bin/python3 bench/sparse_knn.py --n 1000000 --load graph.bin --no-baseline

Run it with MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=100000000000 in the
environment: freed memory then stays in the process, so that the hot calls
reuse what the first call touched (on these virtual machines memory costs
about 3 s a GiB the first time it is touched).

The graph: n points drawn from a 10-dimensional standard normal, each
linked to its k nearest other points (exact, by scipy's cKDTree). Column p
of the matrix holds p's k nearest neighbours, so node p's neighbourhood is
its own k nearest neighbours (the transpose of a row-wise kNN graph such as
scikit-learn's kneighbors_graph). --copies C lays C copies of it side by
side (node ids in blocks of n) and --shuffle renames all node ids by one
random permutation, as real graphs come numbered; either way the matrix is
canonical CSC (rows sorted in each column). --save writes the neighbour
indices, an n x k matrix of little-endian int32 (row p: p's neighbours,
nearest first), for the R benchmark; --load reads such a file instead of
building the tree.

Each thing timed is called once (cold: its first call in this process; only
the first thing timed runs on memory no call touched before) and then
--repeats more times (hot: the best of those). The script prints wall and
CPU seconds of both, the nanoseconds per stored entry of the output, the
ratios scipy / quorvel, the input and output bytes and the process's peak
resident memory through the first quorvel calls against the bound
1.5 x (input + output bytes) + 1 GiB. For a cold figure of each thing on
its own, time it alone: --jobs 2 --no-baseline, or --jobs with no value for
the baseline alone. Other bits from any route end the run with status 1.

Uses the installed quorvel package, or QUORVEL_LIBRARY pointing at a built
module (its companion beside it).
"""

import argparse
import resource
import time

import numpy as np
import scipy.sparse as sp
from scipy.spatial import cKDTree

import quorvel

GIB = 2**30
BUILT_COLUMNS = 2**20  # as_matrix's block: its scratch is some 16 bytes an entry of it


def knn_neighbours(n, k, dimensions=10, seed=1):
    """An n x k int32 matrix: row p holds the k points nearest to point p,
    nearest first, p itself left out; the points are n draws from a
    standard normal of the given dimension."""
    points = np.random.default_rng(seed).standard_normal((n, dimensions))
    _, nearest = cKDTree(points).query(points, k=k + 1, workers=-1)
    if not np.array_equal(nearest[:, 0], np.arange(n)):
        raise SystemExit("two points coincide: their nearest neighbour is not themselves")
    return np.ascontiguousarray(nearest[:, 1:], dtype=np.int32)


def relabelling(total, seed=23):
    """new_id: node p of the laid-out copies is renamed new_id[p]; one
    random permutation of 0 .. total - 1."""
    return np.random.default_rng(seed).permutation(total)


def as_matrix(neighbours, copies=1, shuffle=False, seed=23):
    """The graph in canonical CSC with weights 1.0: `copies` copies of the
    kNN graph, copy c's node p numbered c * n + p, then, with shuffle, every
    node renamed by relabelling(n * copies, seed). The column of a node
    holds its neighbours, sorted. Made a block of columns at a time, so
    that at 10^7 nodes what it holds beside the matrix stays small."""
    n, k = neighbours.shape
    total = n * copies
    if shuffle:
        new_id = relabelling(total, seed)
        old_id = np.empty_like(new_id)
        old_id[new_id] = np.arange(total)
    rows = np.empty((total, k), dtype=np.int32)  # row v: node v's neighbours
    for first in range(0, total, BUILT_COLUMNS):
        node = np.arange(first, min(first + BUILT_COLUMNS, total))
        if shuffle:
            node = old_id[node]  # the node now called v was node old_id[v] of the copies
        held = neighbours[node % n] + (node - node % n)[:, None]  # its neighbours, in its copy
        block = rows[first:first + len(node)]
        block[:] = new_id[held] if shuffle else held
        block.sort(axis=1)
    column_start = np.arange(0, total * k + 1, k, dtype=np.int64)
    return sp.csc_array((np.ones(total * k), rows.reshape(-1), column_start), shape=(total, total))


def scipy_similarity(A):
    """The similarity in scipy and numpy, written for speed: B is A's edge
    pattern with the diagonal set, C = B.T @ B counts the shared neighbours c
    of every pair, and each pair off the diagonal gets
    (2c / (deg_j + c + 1)) * (2c / (deg_k + c + 1)), each quotient rounded
    first, as quorvel computes it; the result is canonical CSC, as quorvel's.

    Measured against the plain way (float64 counts, C through COO and back):
    int32 counts are exact for any graph scipy can index and halve the
    product's value traffic; tocsc() of the symmetric C sorts its rows by a
    counting pass, much faster than sort_indices(); and as every column of C
    holds its diagonal once, dropping it shifts the column starts by one a
    column, with no COO round trip. Sums of integers below 2^53 are exact in
    any order, so adding c + 1 at once keeps the bits."""
    n = A.shape[0]
    B = sp.csc_array(((A > 0) + sp.identity(n, dtype=bool, format="csc")).astype(np.int32))
    degree = np.diff(B.indptr).astype(np.float64)  # neighbourhood sizes, the diagonal included
    C = (B.T @ B).tocsc()
    off = C.indices != np.repeat(np.arange(n, dtype=C.indices.dtype), np.diff(C.indptr))
    rows, common = C.indices[off], C.data[off].astype(np.float64)
    column_start = C.indptr - np.arange(n + 1, dtype=C.indptr.dtype)
    common_plus_one, twice_common = common + 1, 2 * common
    weight = degree[rows]
    weight += common_plus_one
    np.divide(twice_common, weight, out=weight)  # the row's quotient
    column_quotient = np.repeat(degree, np.diff(column_start))
    column_quotient += common_plus_one
    np.divide(twice_common, column_quotient, out=column_quotient)
    weight *= column_quotient
    return sp.csc_array((weight, rows, column_start), shape=(n, n))


def nbytes(matrix):
    return matrix.data.nbytes + matrix.indices.nbytes + matrix.indptr.nbytes


class Seconds:
    def __init__(self, wall, cpu):
        self.wall, self.cpu = wall, cpu

    def __str__(self):
        return f"{self.wall:.3f} s wall, {self.cpu:.3f} s CPU"


def timed(call):
    """call()'s result, its wall time and the process's CPU time over all
    threads (on a busy machine the CPU time shows what the wall time lost)."""
    start, cpu = time.perf_counter(), time.process_time()
    made = call()
    return made, Seconds(time.perf_counter() - start, time.process_time() - cpu)


def cold_and_hot(call, repeats):
    """The last call's result, the first call's time (cold) and the best of
    `repeats` more (hot, the least wall time). Each result is dropped before
    the next call, whose memory can then be the same."""
    made, cold = timed(call)
    hot = None
    for _ in range(repeats):
        del made
        made, seconds = timed(call)
        if hot is None or seconds.wall < hot.wall:
            hot = seconds
    return made, cold, hot


def per_entry(seconds, entries):
    return f"{seconds.wall / entries * 1e9:.1f} ns"


def same_bits(a, b):
    return (np.array_equal(a.indptr, b.indptr) and np.array_equal(a.indices, b.indices)
            and np.array_equal(a.data.view(np.uint64), b.data.view(np.uint64)))


def peak_resident_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024  # Linux counts KiB


def describe(copies, shuffle, n):
    if copies == 1 and not shuffle:
        return "the kNN graph"
    order = "node ids shuffled" if shuffle else f"node ids in blocks of {n}"
    return f"{copies} copies of the kNN graph, {order}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=100_000, help="number of points (default 100000)")
    parser.add_argument("--k", type=int, default=20, help="neighbours of each point (default 20)")
    parser.add_argument("--copies", type=int, default=1, help="copies of the kNN graph side by side (default 1)")
    parser.add_argument("--shuffle", action="store_true", help="rename all node ids by one random permutation")
    parser.add_argument("--repeats", type=int, default=3, help="calls after the first, the best taken (default 3)")
    parser.add_argument("--save", help="write the n x k neighbour indices (little-endian int32) to this path")
    parser.add_argument("--load", help="read the neighbour indices from this path instead of building the tree")
    parser.add_argument("--graph-only", action="store_true", help="make (and save) the graph, time nothing")
    parser.add_argument("--no-baseline", action="store_true", help="time quorvel only")
    parser.add_argument("--jobs", type=int, nargs="*", default=[1, 2],
                        help="n_jobs values to time (default 1 2; none: the baseline alone)")
    arguments = parser.parse_args()
    n, k = arguments.n, arguments.k
    if arguments.repeats < 1 or arguments.copies < 1:
        parser.error("--repeats and --copies take 1 or more")

    if arguments.load:
        neighbours = np.fromfile(arguments.load, dtype="<i4").reshape(n, k)
        print(f"graph: n = {n}, k = {k}, read from {arguments.load}")
    else:
        neighbours, seconds = timed(lambda: knn_neighbours(n, k))
        print(f"graph: n = {n}, k = {k}, exact kNN in {seconds}")
    if arguments.save:
        neighbours.astype("<i4").tofile(arguments.save)
        print(f"neighbour indices written to {arguments.save}")
    if arguments.graph_only:
        return
    A = as_matrix(neighbours, arguments.copies, arguments.shuffle)
    del neighbours
    print(f"input: {describe(arguments.copies, arguments.shuffle, n)}, {A.shape[0]} nodes, "
          f"{A.nnz} entries, {nbytes(A) / GIB:.3f} GiB")
    print(f"peak resident memory before the calls: {peak_resident_bytes() / GIB:.3f} GiB")
    print(f"each call: cold is the first, hot the best of {arguments.repeats} more")

    timings, reference = {}, None
    for n_jobs in arguments.jobs:
        S, cold, hot = cold_and_hot(lambda: quorvel.chua_like_norm(A, n_jobs=n_jobs), arguments.repeats)
        timings[n_jobs] = cold, hot
        print(f"quorvel.chua_like_norm(A, n_jobs={n_jobs}): cold {cold}, {per_entry(cold, S.nnz)} an entry; "
              f"hot {hot}, {per_entry(hot, S.nnz)} an entry; {S.nnz} entries, output {nbytes(S) / GIB:.3f} GiB")
        if reference is None:
            reference = S
            bound = 1.5 * (nbytes(A) + nbytes(S)) + GIB
            peak = peak_resident_bytes()
            print(f"peak resident memory: {peak / GIB:.3f} GiB; bound 1.5 x (input + output) + 1 GiB = "
                  f"{bound / GIB:.3f} GiB: {'within' if peak <= bound else 'OVER'}")
        elif not same_bits(S, reference):
            raise SystemExit(f"n_jobs={n_jobs} gave other bits than n_jobs={arguments.jobs[0]}")
        del S

    if not arguments.no_baseline:
        expected, cold, hot = cold_and_hot(lambda: scipy_similarity(A), arguments.repeats)
        print(f"scipy B.T @ B and the formula: cold {cold}; hot {hot}; {expected.nnz} entries")
        if reference is None:
            reference = quorvel.chua_like_norm(A)
        same = same_bits(reference, expected)
        print(f"identical bits: {same}")
        if not same:
            raise SystemExit(1)
        for n_jobs, (quorvel_cold, quorvel_hot) in timings.items():
            print(f"ratio scipy / quorvel (n_jobs={n_jobs}): "
                  f"hot {hot.wall / quorvel_hot.wall:.1f}x wall, {hot.cpu / quorvel_hot.cpu:.1f}x CPU; "
                  f"cold {cold.wall / quorvel_cold.wall:.1f}x wall, {cold.cpu / quorvel_cold.cpu:.1f}x CPU")


if __name__ == "__main__":
    main()
