"""python -m quorvel.distributed GRAPH.npz OUTDIR (--scheduler ADDRESS | --local-workers N):
the similarity of the graph in GRAPH.npz (from scipy.sparse.save_npz),
worked out on a Dask cluster and written to OUTDIR by column blocks, which
quorvel.distributed.load(OUTDIR) reads."""

import argparse
import contextlib
import sys

from . import _blocks, _call


def arguments(argv):
    parser = argparse.ArgumentParser(prog="python -m quorvel.distributed", description=__doc__.split("\n\n")[0])
    parser.add_argument("graph", metavar="GRAPH.npz", help="the graph, written by scipy.sparse.save_npz; "
                        "every worker must be able to read it at this path")
    parser.add_argument("out", metavar="OUTDIR", help="the folder the blocks and their manifest are written to; "
                        "every worker must be able to write there")
    cluster = parser.add_mutually_exclusive_group(required=True)
    cluster.add_argument("--scheduler", metavar="ADDRESS", help="the address of a running Dask scheduler, "
                         "such as tcp://10.0.0.1:8786")
    cluster.add_argument("--local-workers", metavar="N", type=int, help="start a cluster of N worker processes "
                         "on this machine for the call")
    parser.add_argument("--threads-per-worker", metavar="T", type=int, default=1,
                        help="threads of each local worker (default 1)")
    parser.add_argument("--form", choices=_call.FORMS, default="full",
                        help="both triangles (full, the default) or the one above the diagonal (upper)")
    parser.add_argument("--min-weight", metavar="W", type=float, default=0.0,
                        help="store only pairs whose weight is >= W (default 0: every pair sharing a neighbour)")
    parser.add_argument("--min-shared", metavar="M", type=int, default=0,
                        help="store only pairs that share at least M neighbours, each node counted as its own "
                        "(default 0: every pair sharing a neighbour)")
    parser.add_argument("--neighbourhoods", choices=_call.NEIGHBOURHOODS,
                        help="where node k's neighbours are: column k (columns) or row k (rows, as neighbour "
                        "graphs built row by row hold them); left out, columns, with a warning when the graph "
                        "looks built row by row")
    parser.add_argument("--parts", metavar="P", type=int, help="column ranges, one task each "
                        f"(default {_call.PARTS_PER_THREAD} for each thread of the cluster; at most one a column)")
    parser.add_argument("--progress", action="store_true", help="show Dask's progress bar")
    return parser.parse_args(argv)


def main(argv=None):
    options = arguments(argv)
    from distributed import Client, LocalCluster

    with contextlib.ExitStack() as stack:
        if options.scheduler is not None:
            address = options.scheduler
        else:
            address = stack.enter_context(LocalCluster(n_workers=options.local_workers, processes=True,
                                                       threads_per_worker=options.threads_per_worker))
        client = stack.enter_context(Client(address))
        out = _call.chua_like_norm(options.graph, client, form=options.form, min_weight=options.min_weight,
                             min_shared=options.min_shared, neighbourhoods=options.neighbourhoods,
                             parts=options.parts, out=options.out, progress=options.progress)
    manifest = _blocks.read_manifest(out)
    n = manifest["shape"][0]
    print(f"{out}: the {n} x {n} similarity ({manifest['form']}, min_weight {manifest['min_weight']}, "
          f"min_shared {manifest['min_shared']}), {manifest['entries']} entries in {len(manifest['blocks'])} blocks")


if __name__ == "__main__":
    sys.exit(main())
