"""The Python half of the tests of results written by blocks in both hosts.

    python blocks_in_python.py write GRAPH OUT FORM MIN_WEIGHT MIN_SHARED
        writes the similarity of the graph (a .npz that scipy.sparse.load_npz
        reads) to OUT by blocks, three of them, on a Dask cluster in this
        process;
    python blocks_in_python.py check GRAPH DIR FORM MIN_WEIGHT MIN_SHARED
        prints "identical" when quorvel.distributed.load(DIR) has the bits of
        quorvel.chua_like_norm on the graph, else what differs."""

import sys
import tempfile

import numpy as np
import scipy.sparse

import quorvel
import quorvel.distributed


def main(task, graph, folder, form, min_weight, min_shared):
    A = scipy.sparse.load_npz(graph)
    kept = dict(form=form, min_weight=float(min_weight), min_shared=int(min_shared), neighbourhoods="columns")
    if task == "write":
        from distributed import Client, LocalCluster

        # Dask's scratch in a folder of its own, removed after: R's check
        # counts what a test leaves in the temporary folder.
        with tempfile.TemporaryDirectory() as scratch, \
                LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None,
                             local_directory=scratch) as cluster, Client(cluster) as client:
            quorvel.distributed.chua_like_norm(A, client, out=folder, parts=3, **kept)
        return
    read = quorvel.distributed.load(folder)
    single = quorvel.chua_like_norm(A, **kept)
    same = (read.shape == single.shape and np.array_equal(read.indptr, single.indptr)
            and np.array_equal(read.indices, single.indices)
            and np.array_equal(read.data.view(np.uint64), single.data.view(np.uint64)))
    print("identical" if same else f"different: {read.nnz} entries read, {single.nnz} worked out")


if __name__ == "__main__":
    main(*sys.argv[1:])
