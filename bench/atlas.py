"""An atlas in one call: the similarity of a 10^7-node kNN graph, pruned as
a shared-neighbour graph is pruned (min_shared=3), from Python in one
process, with its time, peak memory and cost per kept pair against the
10^5-node graph's pruned call in the same process.

    MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=100000000000 \\
        taskset -c 12-14 /usr/bin/python3 bench/atlas.py              # 10^7 nodes
    taskset -c 12-14 /usr/bin/python3 bench/atlas.py --copies 10      # 10^6 nodes

The graph: --copies relabelled copies of the exact kNN graph of --n points
(k = 20; bench/sparse_knn.py makes it, and --load reads its --save file),
laid side by side and renamed by one random permutation, a stand-in for the
kNN graph of copies x n points whose exact tree would take long. Every call
is quorvel.chua_like_norm(A, min_shared=3, n_jobs=the cores this process
may run on), for the atlas and for one copy alone (the 10^5-node graph).

The atlas is called once (its first call), then again if the memory the
machine has left allows; one copy is called once before the atlas and
--repeats times before and after it, so that both are timed in the same
run under the same load (cold: the first call; hot: the best of the
others). Reported: wall and CPU time, entries kept, nanoseconds per kept
pair and its ratio atlas / one copy, the input's bytes, the kept result's,
the plan's stated size (the companion library's
quorvel_chua_like_norm_plan_bytes), and the peak resident memory of the
atlas's first call (/proc/self/status VmHWM, reset just before it) and of
the whole process (ru_maxrss, the graph's making included) against the
bound input + kept result + plan + 1 GiB. Unless --no-check, the atlas's
result is then checked, a copy at a time, to be the one copy's result
renamed, bit for bit; other bits end the run with status 1. --steps then
times, alone, the two steps a call runs on its calling thread before the
others start: making the plan and splitting the columns.

Run it with the MALLOC_* variables above so that the second call reuses
the memory the first touched (on these virtual machines memory costs about
3 s a GiB the first time it is touched). The atlas needs some 11 GiB at
10^7 nodes (see the README's "An atlas in one call"). Uses the installed
quorvel package, or QUORVEL_LIBRARY pointing at a built module (its
companion beside it).
"""

import argparse
import os

import numpy as np

import quorvel
from process_memory import available_bytes, reset_peak, status_bytes
from sparse_knn import as_matrix, knn_neighbours, nbytes, peak_resident_bytes, relabelling, same_bits, timed

GIB = 2**30
MIN_SHARED = 3  # at k = 20, the pairs a Jaccard index of 1/15 keeps


def pruned(A, threads):
    return quorvel.chua_like_norm(A, min_shared=MIN_SHARED, n_jobs=threads)


def per_pair(seconds, pairs):
    return seconds.wall / pairs * 1e9


def plan_and_split(A, threads):
    """The time to make A's plan (on the calling thread, as every call
    does) and to split its columns for `threads` threads, alone: the steps
    the library runs before counting."""
    companion = quorvel.library().companion()
    matrix = quorvel._sparse.columns(A, "chua_like_norm")
    plan, planned = timed(lambda: companion.plan(matrix))
    with plan:
        _, split = timed(lambda: companion.split(plan, "full", threads))
    return planned, split


def renamed_copies_match(S, one, copies, seed):
    """Whether S, the atlas's result, holds `copies` copies of one (a copy's
    result, canonical CSC) under the atlas's renaming, bit for bit: the
    columns of copy c's nodes, their rows named back, are one's columns."""
    n = one.shape[0]
    new_id = relabelling(n * copies, seed)
    old_id = np.empty_like(new_id)
    old_id[new_id] = np.arange(n * copies)
    if S.nnz != copies * one.nnz:
        return False
    for c in range(copies):
        block = S[:, new_id[c * n:(c + 1) * n]]
        rows = old_id[block.indices] - c * n
        if len(rows) and (rows.min() < 0 or rows.max() >= n):
            return False  # a pair across two copies
        named_back = type(one)((block.data, rows.astype(one.indices.dtype), block.indptr.astype(one.indptr.dtype)),
                               shape=one.shape)
        named_back.sort_indices()
        if not same_bits(named_back, one):
            return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=100_000, help="points of one copy (default 100000)")
    parser.add_argument("--k", type=int, default=20, help="neighbours of each point (default 20)")
    parser.add_argument("--copies", type=int, default=100, help="relabelled copies in the atlas (default 100)")
    parser.add_argument("--repeats", type=int, default=3,
                        help="hot calls of one copy before the atlas and again after it (default 3)")
    parser.add_argument("--load", help="read one copy's neighbour indices from this path (sparse_knn.py --save)")
    parser.add_argument("--seed", type=int, default=23, help="seed of the renaming (default 23)")
    parser.add_argument("--no-check", action="store_true", help="skip the bit-for-bit check of the atlas")
    parser.add_argument("--steps", action="store_true",
                        help="then time making the plan and splitting it, alone, for both graphs")
    arguments = parser.parse_args()
    n, copies = arguments.n, arguments.copies
    if arguments.repeats < 1 or copies < 1:
        parser.error("--repeats and --copies take 1 or more")
    threads = len(os.sched_getaffinity(0))
    one, A = graphs(arguments)
    plan = quorvel.library().companion().plan_bytes(A.shape[0], A.nnz)
    print(f"plan's stated size {plan / GIB:.2f} GiB; every call: quorvel.chua_like_norm(A, "
          f"min_shared={MIN_SHARED}, n_jobs={threads}) (the cores this process may run on: "
          f"{sorted(os.sched_getaffinity(0))})")

    small, small_cold = timed(lambda: pruned(one, threads))
    small_hot = [timed(lambda: pruned(one, threads))[1] for _ in range(arguments.repeats)]
    S, first, call_peak = first_call(A, threads, plan)
    kept = S.nnz
    if not arguments.no_check:
        matches = renamed_copies_match(S, small, copies, arguments.seed)
        print(f"  the atlas is {copies} renamed copies of one copy's result, bit for bit: {matches}")
        if not matches:
            raise SystemExit(1)
    del S
    second = second_call(A, threads, call_peak)
    small_hot += [timed(lambda: pruned(one, threads))[1] for _ in range(arguments.repeats)]

    hot = min(small_hot, key=lambda seconds: seconds.wall)
    print(f"one copy ({n} nodes): first call {small_cold}, best of {len(small_hot)} more {hot}; {small.nnz} "
          f"entries kept, {per_pair(small_cold, small.nnz):.1f} ns a kept pair first, "
          f"{per_pair(hot, small.nnz):.1f} hot")
    atlas_cost = per_pair(first, kept)
    print(f"ratio atlas / one copy, per kept pair: first calls {atlas_cost / per_pair(small_cold, small.nnz):.2f}"
          + (f", second call / hot {per_pair(second, kept) / per_pair(hot, small.nnz):.2f}" if second else "")
          + f", first call / hot {atlas_cost / per_pair(hot, small.nnz):.2f} (target 1.3)")
    if arguments.steps:
        for name, graph in [("one copy", one), ("atlas", A)]:
            planned, split = plan_and_split(graph, threads)
            print(f"{name}: making the plan {planned}, splitting it for {threads} threads {split}")


def graphs(arguments):
    """One copy's graph and the atlas's."""
    n, k, copies = arguments.n, arguments.k, arguments.copies
    if arguments.load:
        neighbours = np.fromfile(arguments.load, dtype="<i4").reshape(n, k)
    else:
        neighbours = knn_neighbours(n, k)
    A, seconds = timed(lambda: as_matrix(neighbours, copies, shuffle=True, seed=arguments.seed))
    print(f"atlas: {copies} relabelled copies of the kNN graph of {n} points (k = {k}): {A.shape[0]} nodes, "
          f"{A.nnz} entries, {nbytes(A) / GIB:.2f} GiB, made in {seconds}")
    return as_matrix(neighbours), A


def first_call(A, threads, plan):
    """The atlas's first call: its result, time and peak resident memory
    (VmHWM, reset just before it), reported against the bound."""
    before = status_bytes("VmRSS")
    reset_peak()
    S, seconds = timed(lambda: pruned(A, threads))
    call_peak, process_peak = status_bytes("VmHWM"), peak_resident_bytes()
    result = nbytes(S)
    bound = nbytes(A) + result + plan + GIB
    print(f"atlas, first call: {seconds}, {S.nnz} entries kept ({S.nnz / A.shape[0]:.1f} a node), "
          f"{per_pair(seconds, S.nnz):.1f} ns a kept pair; result {result / GIB:.2f} GiB")
    print(f"  peak resident memory: {call_peak / GIB:.2f} GiB in the call (VmHWM; {before / GIB:.2f} GiB "
          f"before it), {process_peak / GIB:.2f} GiB in the process (ru_maxrss); bound input + result + plan "
          f"+ 1 GiB = {bound / GIB:.2f} GiB: {'within' if max(call_peak, process_peak) <= bound else 'OVER'}")
    print(f"  per node: {call_peak / A.shape[0]:.0f} bytes at the peak; per kept pair: "
          f"{call_peak / S.nnz:.1f} bytes at the peak, {result / S.nnz:.1f} in the result")
    return S, seconds, call_peak


def second_call(A, threads, call_peak):
    """The atlas's second call's time, or None when the memory the first
    call took and gave back is no longer to be had."""
    needed = call_peak - status_bytes("VmRSS")
    if available_bytes() < needed + GIB:
        print(f"atlas, second call: skipped, the machine has {available_bytes() / GIB:.1f} GiB left, the call "
              f"would take {needed / GIB:.1f} GiB more")
        return None
    S, seconds = timed(lambda: pruned(A, threads))
    print(f"atlas, second call: {seconds}, {per_pair(seconds, S.nnz):.1f} ns a kept pair")
    return seconds


if __name__ == "__main__":
    main()
