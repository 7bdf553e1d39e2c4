"""python -m quorvel.distributed GRAPH.npz OUTDIR (--scheduler ADDRESS | --scheduler-file FILE |
--local-workers N):
the similarity of the graph in GRAPH.npz (from scipy.sparse.save_npz),
worked out on a Dask cluster and written to OUTDIR by column blocks, which
quorvel.distributed.load(OUTDIR) reads."""

import argparse
import contextlib
import logging
import os
import sys

from . import _blocks, _call


PROGRAM = "python -m quorvel.distributed"


def at_least_one(text):
    """A whole number of 1 or more, for argparse."""
    try:
        number = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if number < 1:
        raise argparse.ArgumentTypeError(f"{number} is below 1")
    return number


def seconds(text):
    try:
        number = float(text)
    except ValueError:
        number = float("nan")
    if not number > 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds above 0")
    return number


def arguments(argv):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("graph", metavar="GRAPH.npz", help="the graph, written by scipy.sparse.save_npz; "
                        "every worker must be able to read it at this path")
    parser.add_argument("out", metavar="OUTDIR", help="the folder the blocks and their manifest are written to; "
                        "every worker must be able to write there")
    cluster = parser.add_mutually_exclusive_group(required=True)
    cluster.add_argument("--scheduler", metavar="ADDRESS", help="the address of a running Dask scheduler, "
                         "such as tcp://10.0.0.1:8786")
    cluster.add_argument("--scheduler-file", metavar="FILE", help="the file a running Dask scheduler wrote its "
                         "address to (dask scheduler --scheduler-file FILE)")
    cluster.add_argument("--local-workers", metavar="N", type=at_least_one, help="start a cluster of N worker "
                         "processes on this machine for the call")
    parser.add_argument("--threads-per-worker", metavar="T", type=at_least_one, default=1,
                        help="threads of each local worker (default 1)")
    parser.add_argument("--timeout", metavar="SECONDS", type=seconds, default=30.0,
                        help="how long to try to reach the scheduler (default 30)")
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
    parser.add_argument("--parts", metavar="P", type=int, help="column ranges, one task each (default: as many "
                        "as the graph needs for each task to fit its worker's memory; at most one a column)")
    parser.add_argument("--progress", action="store_true", help="show Dask's progress bar")
    return parser.parse_args(argv)


def main(argv=None):
    options = arguments(argv)
    try:
        request = _call.checked(options.graph, form=options.form, min_weight=options.min_weight,
                                min_shared=options.min_shared, neighbourhoods=options.neighbourhoods,
                                parts=options.parts, out=options.out)
        with contextlib.ExitStack() as stack:
            client = stack.enter_context(connected(options, stack))
            out = _call.run(request, client, options.progress)
        manifest = _blocks.read_manifest(out)
    except (ValueError, TypeError, OSError, MemoryError) as error:  # each says the call and the fault in one line
        print(error, file=sys.stderr)
        return 1
    n = manifest["shape"][0]
    print(f"{out}: the {n} x {n} similarity ({manifest['form']}, min_weight {manifest['min_weight']}, "
          f"min_shared {manifest['min_shared']}), {manifest['entries']} entries in {len(manifest['blocks'])} blocks")
    return 0


def connected(options, stack):
    """A client of the cluster the options name, or an OSError naming it."""
    from distributed import Client, LocalCluster

    # A scheduler lost is said in one line; the client's own log would add a traceback of its reconnecting.
    # (Set after the import, which sets up dask's logging.)
    for name in ("distributed.client", "asyncio"):  # asyncio: the reconnecting task, cancelled
        logging.getLogger(name).setLevel(logging.CRITICAL)
    if options.local_workers is not None:
        cluster = stack.enter_context(LocalCluster(n_workers=options.local_workers, processes=True,
                                                   threads_per_worker=options.threads_per_worker))
        return Client(cluster, timeout=options.timeout)
    if options.scheduler_file is not None:
        where = f"the scheduler file {options.scheduler_file!r}"
        if not os.path.isfile(options.scheduler_file):
            raise FileNotFoundError(f"{PROGRAM}: there is no scheduler file {options.scheduler_file!r}")
        address = {"scheduler_file": options.scheduler_file}
    else:
        where, address = options.scheduler, {"address": options.scheduler}
    try:
        return Client(**address, timeout=options.timeout)
    except (OSError, ValueError, TypeError) as error:  # a time-out, a refusal, an address not understood
        raise ConnectionError(f"{PROGRAM}: cannot reach a Dask scheduler at {where} "
                              f"({type(error).__name__}: {error})") from None


if __name__ == "__main__":
    sys.exit(main())
