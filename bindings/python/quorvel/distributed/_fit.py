"""Whether a call fits the memory of the workers the scheduler knows. The
graph's plan lives outside Dask's managed memory, so a worker that
reaches Dask's pause line (a fraction of its memory limit) stops running
tasks and the call would wait for good, or, past the terminate line, the
worker is restarted again and again. A call that cannot fit is refused
instead, with the figures: first from the graph's size alone, before it
is sent, then with its plan and tasks, once the columns are split."""

import math
import zipfile

import numpy as np

from . import _memory
from ._plans import CALLER

MIB = 1 << 20


class Room:
    """What one worker may take before Dask pauses it."""

    def __init__(self, address, info, pause):
        self.address, self.threads = address, max(1, int(info.get("nthreads") or 1))
        self.limit = int(info.get("memory_limit") or 0)  # 0: no limit
        self.pause_line = int(self.limit * pause)
        self.holding = int((info.get("metrics") or {}).get("memory") or 0)

    @property
    def free(self):
        return self.pause_line - self.holding

    def per_task(self, held, scratch):
        """The bytes a block of each of this worker's tasks at once may take."""
        return (self.free - held) // self.threads - scratch


def rooms(client):
    """The Room of each worker that has a memory limit."""
    import dask

    fractions = [dask.config.get(f"distributed.worker.memory.{line}", None) for line in ("pause", "terminate")]
    pause = next((fraction for fraction in fractions if fraction), 1.0)
    workers = client.scheduler_info()["workers"]
    return [Room(address, info, pause) for address, info in workers.items() if info.get("memory_limit")]


def graph_file_sizes(path):
    """The n and stored entries of the graph save_npz wrote to path, read
    from the headers of its arrays alone; None where they cannot be (the
    worker reading the file says why)."""
    try:
        with zipfile.ZipFile(path) as archive:
            with archive.open("shape.npy") as file:
                shape = np.lib.format.read_array(file, allow_pickle=False)
            with archive.open("indices.npy") as file:
                version = np.lib.format.read_magic(file)
                header = np.lib.format.read_array_header_1_0 if version == (1, 0) else \
                    np.lib.format.read_array_header_2_0
                entries = header(file)[0]
        return int(shape[0]), int(math.prod(entries))
    except (OSError, KeyError, ValueError, IndexError, TypeError, zipfile.BadZipFile):
        return None


def check_graph(found, n, edges):
    """Refuses a graph whose plan alone leaves no worker in found room for a task."""
    held = _memory.held_bytes(n, edges)
    scratch = _memory.scratch_bytes(n, 1, 0)
    for room in found:
        if room.free < held + room.threads * scratch:
            raise MemoryError(_refusal(room, held, scratch, "for this graph") +
                              "; give the workers more memory (dask worker --memory-limit)")


def check_tasks(found, sizes, parts, given):
    """Refuses a split whose tasks (sizes from _tasks.split_columns) would
    take a worker in found past its pause line; given says whether the
    caller chose the number of parts."""
    held, task = sizes["held"], sizes["task"]
    for room in found:
        if room.free < held + room.threads * task:
            advice = "give the workers more memory (dask worker --memory-limit) or fewer threads"
            per_task = room.per_task(held, sizes["scratch"])
            if given and per_task > 0:
                enough = min(sizes["n"], math.ceil(sizes["blocks"] / per_task))
                advice += f", or more parts (about {enough}; parts=None chooses them)"
            raise MemoryError(_refusal(room, held, task, f"for this graph in {parts} parts") + f"; {advice}")


def _refusal(room, held, task, what):
    need = held + room.threads * task
    return (f"{CALLER}: a worker needs about {_mib(need)} {what} (the graph and its plan {_mib(held)}, "
            f"and {room.threads} task{'s' if room.threads > 1 else ''} at once of up to {_mib(task)} each), "
            f"but the worker at {room.address} holds {_mib(room.holding)} already and Dask pauses it at "
            f"{_mib(room.pause_line)} of its memory limit of {_mib(room.limit)}")


def _mib(size):
    return f"{math.ceil(size / MIB)} MiB"
