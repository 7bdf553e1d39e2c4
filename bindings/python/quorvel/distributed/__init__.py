"""The shared-neighbour similarity on a Dask cluster (pip install
quorvel[dask]), for graphs whose result outgrows one machine:

    from distributed import Client, LocalCluster
    import quorvel.distributed

    client = Client(LocalCluster(n_workers=2))        # or Client("tcp://scheduler:8786")
    S = quorvel.distributed.chua_like_norm(A)         # gathered: equal to quorvel.chua_like_norm(A)
    quorvel.distributed.chua_like_norm("graph.npz", out="result", min_shared=3)
    S_part = quorvel.distributed.load("result", columns=range(1000))

Each worker receives the graph once and makes its plan once; each task
works out one range of columns. A folder the result is written to holds
it only once it is whole: the blocks go to a folder of the call's own, and
the manifest naming them is switched in last, so a call that fails leaves
an earlier result there as it was. From the command line:

    python -m quorvel.distributed graph.npz result --scheduler tcp://scheduler:8786
    python -m quorvel.distributed graph.npz result --scheduler-file scheduler.json

`import quorvel` never imports this subpackage, nor dask."""

from ._blocks import load
from ._call import chua_like_norm

__all__ = ["chua_like_norm", "load"]
