"""Blocks flushed to disk behind a call's tasks. A task returns once its
block is renamed into place, and a thread of its worker flushes the file
and its folder while the worker goes on with its next range, so that the
disk's time overlaps the work instead of adding to it; the client asks
every worker that wrote blocks for their flushes, and flushes itself any
a worker cannot vouch for (one lost since), before it switches the
manifest: the manifest still names only blocks on disk."""

import os
import threading
from concurrent.futures import ThreadPoolExecutor

_lock = threading.Lock()
_pending = {}  # call token -> [(block name, future of its flush)]
_flusher = None  # one thread: the disk gains nothing from more


def flush_later(token, directory, name):
    """Flushes the block `name` of the call `token`, written to directory,
    in this process's flushing thread."""
    global _flusher
    with _lock:
        if _flusher is None:
            _flusher = ThreadPoolExecutor(1, thread_name_prefix="quorvel-flush")
        _pending.setdefault(token, []).append((name, _flusher.submit(flush, directory, name)))


def flushed(token):
    """The names of the blocks of the call `token` this process wrote,
    once each is on disk; a flush that failed raises its error."""
    with _lock:
        pending = _pending.pop(token, [])
    for _, future in pending:
        future.result()
    return [name for name, _ in pending]


def forget(token):
    with _lock:
        _pending.pop(token, None)


def flush(directory, name):
    """The file directory/name and its name in directory, on disk."""
    flush_path(os.path.join(directory, name))
    flush_folder(directory)


def flush_path(path):
    descriptor = os.open(path, os.O_RDWR if os.name == "nt" else os.O_RDONLY)  # Windows flushes only what it may write
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def flush_folder(directory):
    """The names in directory, on disk, where the system lets a folder be
    opened for that (POSIX; not Windows, which keeps names with the file)."""
    if os.name == "posix":
        flush_path(directory)
