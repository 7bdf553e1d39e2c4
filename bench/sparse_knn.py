"""The similarity of a directed k-nearest-neighbour graph, from Python:
quorvel's sparse call against the obvious scipy code (B.T @ B and the
formula in numpy), timed in the same run on the same graph, with the bits
of the two results compared.

    /usr/bin/python3 bench/sparse_knn.py                    # n = 100 000, k = 20
    /usr/bin/python3 bench/sparse_knn.py --n 20000 --save graph.bin
    /usr/bin/python3 bench/sparse_knn.py --n 1000000 --load graph.bin --no-baseline

The graph: n points drawn from a 10-dimensional standard normal, each
linked to its k nearest other points (exact, by scipy's cKDTree). Column p
of the matrix holds p's k nearest neighbours, so node p's neighbourhood is
its own k nearest neighbours (the transpose of a row-wise kNN graph such as
scikit-learn's kneighbors_graph). --save writes the neighbour indices, an
n x k matrix of little-endian int32 (row p: p's neighbours, nearest first),
for the R benchmark; --load reads such a file instead of building the
tree. The script prints the time of each call, their ratio, the input and
output bytes and the process's peak resident memory against the bound
1.5 x (input + output bytes) + 1 GiB.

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


def knn_neighbours(n, k, dimensions=10, seed=1):
    """An n x k int32 matrix: row p holds the k points nearest to point p,
    nearest first, p itself left out; the points are n draws from a
    standard normal of the given dimension."""
    points = np.random.default_rng(seed).standard_normal((n, dimensions))
    _, nearest = cKDTree(points).query(points, k=k + 1, workers=-1)
    if not np.array_equal(nearest[:, 0], np.arange(n)):
        raise SystemExit("two points coincide: their nearest neighbour is not themselves")
    return np.ascontiguousarray(nearest[:, 1:], dtype=np.int32)


def as_matrix(neighbours):
    """The graph in CSC with weights 1.0: column p holds p's neighbours, in
    the order given (nearest first, so rows are not sorted)."""
    n, k = neighbours.shape
    column_start = np.arange(0, n * k + 1, k, dtype=np.int64)
    return sp.csc_array((np.ones(n * k), neighbours.reshape(-1), column_start), shape=(n, n))


def scipy_similarity(A):
    """The similarity the plain way: B is A's edge pattern with the diagonal
    set, C = B.T @ B counts the shared neighbours c of every pair, and each
    pair off the diagonal gets (2c / (deg_j + c + 1)) * (2c / (deg_k + c + 1)),
    each quotient rounded first, as quorvel computes it."""
    n = A.shape[0]
    B = (A > 0).astype(np.float64) + sp.identity(n, format="csc")
    degree = np.diff(B.tocsc().indptr).astype(np.float64)  # neighbourhood sizes, the diagonal included
    C = (B.T @ B).tocoo()
    off = C.row != C.col
    rows, columns, common = C.row[off], C.col[off], C.data[off]
    weight = (2 * common / (degree[rows] + common + 1)) * (2 * common / (degree[columns] + common + 1))
    return sp.csc_array((weight, (rows, columns)), shape=(n, n))


def nbytes(matrix):
    return matrix.data.nbytes + matrix.indices.nbytes + matrix.indptr.nbytes


def timed(call):
    """call()'s result, its wall time and the process's CPU time over all
    threads (on a busy machine the CPU time shows what the wall time lost)."""
    start, cpu = time.perf_counter(), time.process_time()
    made = call()
    return made, Seconds(time.perf_counter() - start, time.process_time() - cpu)


class Seconds:
    def __init__(self, wall, cpu):
        self.wall, self.cpu = wall, cpu

    def __str__(self):
        return f"{self.wall:.3f} s wall, {self.cpu:.3f} s CPU"


def same_bits(a, b):
    return (np.array_equal(a.indptr, b.indptr) and np.array_equal(a.indices, b.indices)
            and np.array_equal(a.data.view(np.uint64), b.data.view(np.uint64)))


def peak_resident_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024  # Linux counts KiB


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=100_000, help="number of points (default 100000)")
    parser.add_argument("--k", type=int, default=20, help="neighbours of each point (default 20)")
    parser.add_argument("--save", help="write the n x k neighbour indices (little-endian int32) to this path")
    parser.add_argument("--load", help="read the neighbour indices from this path instead of building the tree")
    parser.add_argument("--graph-only", action="store_true", help="make (and save) the graph, time nothing")
    parser.add_argument("--no-baseline", action="store_true", help="time quorvel only")
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 2], help="n_jobs values to time (default 1 2)")
    arguments = parser.parse_args()
    n, k = arguments.n, arguments.k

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
    A = as_matrix(neighbours)
    print(f"input: {A.nnz} entries, {nbytes(A) / GIB:.3f} GiB")
    print(f"peak resident memory before the calls: {peak_resident_bytes() / GIB:.3f} GiB")

    results = {}
    for n_jobs in arguments.jobs:
        S, seconds = timed(lambda: quorvel.chua_like_norm(A, n_jobs=n_jobs))
        results[n_jobs] = seconds
        output = nbytes(S)
        print(f"quorvel.chua_like_norm(A, n_jobs={n_jobs}): {seconds}, {S.nnz} entries, "
              f"output {output / GIB:.3f} GiB")
        if n_jobs != arguments.jobs[-1]:
            del S
    bound = 1.5 * (nbytes(A) + output) + GIB
    peak = peak_resident_bytes()
    print(f"peak resident memory: {peak / GIB:.3f} GiB; bound 1.5 x (input + output) + 1 GiB = {bound / GIB:.3f} GiB: "
          f"{'within' if peak <= bound else 'OVER'}")

    if not arguments.no_baseline:
        expected, seconds = timed(lambda: scipy_similarity(A))
        print(f"scipy B.T @ B and the formula: {seconds}, {expected.nnz} entries")
        print(f"identical bits: {same_bits(S, expected)}")
        for n_jobs, quorvel_seconds in results.items():
            print(f"ratio scipy / quorvel (n_jobs={n_jobs}): {seconds.wall / quorvel_seconds.wall:.1f}x in wall time, "
                  f"{seconds.cpu / quorvel_seconds.cpu:.1f}x in CPU time")


if __name__ == "__main__":
    main()
