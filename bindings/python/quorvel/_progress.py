"""Progress on stderr, and Ctrl-C, for the companion library's long calls.

The library calls a quorvel_progress callback between blocks of columns,
from the thread that made the call (a pool thread, for a call on several
threads), with the columns of its range done so far; a non-zero answer asks
it to stop, and it then returns QUORVEL_SPARSE_CANCELLED. A Watch gathers
the reports of every range and stage of one public call into one line on
stderr, and answers non-zero once Ctrl-C has been pressed: while it is
open, Python's default SIGINT handler (which would raise KeyboardInterrupt
inside a callback, where ctypes swallows it) is replaced by one that only
sets a flag. The call then stops at the next block, releases everything,
and raises KeyboardInterrupt."""

import ctypes
import signal
import sys
import threading

REPORT = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64)


class QuorvelProgress(ctypes.Structure):
    """struct quorvel_progress of quorvel_sparse.h."""
    _fields_ = [("report", REPORT), ("context", ctypes.c_void_p)]


class Watch:
    """Progress and interruption of one public call (caller, the function's
    name, starts each line); the line is written only when show is true."""

    def __init__(self, caller, show):
        self.caller, self.show = caller, bool(show)
        self._stream = sys.stderr
        self._lock = threading.Lock()
        self._interrupted = threading.Event()
        self._done = {}  # (stage, first column of the range) -> columns of the range done
        self._shown = None  # the last (stage, percent) written
        self._width = 0  # of the longest line written
        self._handler = None
        self._callbacks = []  # kept alive while the library may call them

    def __enter__(self):
        if threading.current_thread() is threading.main_thread() and \
                signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            self._handler = signal.signal(signal.SIGINT, lambda *_: self._interrupted.set())
        return self

    def __exit__(self, kind, error, trace):
        if self._handler is not None:
            signal.signal(signal.SIGINT, self._handler)
        if self._shown is not None:
            self._write("\n")
        if self.interrupted and kind is None:  # pressed after the library's last call
            raise KeyboardInterrupt
        return False

    @property
    def interrupted(self):
        return self._interrupted.is_set()

    def progress(self, stage, first, total):
        """A quorvel_progress for one library call on the range starting at
        column `first`, reporting to the line of `stage` (total columns)."""
        def report(context, done, range_total):
            try:
                self.advance(stage, first, done, total)
            except BaseException:  # noqa: BLE001 - a failing display must not stop the work
                pass
            return 1 if self._interrupted.is_set() else 0
        callback = REPORT(report)
        with self._lock:
            self._callbacks.append(callback)
        return QuorvelProgress(callback, None)

    def advance(self, stage, first, done, total):
        """The range starting at `first` has `done` columns done, of the
        stage's total; the line is rewritten when its percentage changes."""
        if not self.show:
            return
        with self._lock:
            self._done[stage, first] = done
            columns = sum(count for (named, _), count in self._done.items() if named == stage)
            percent = 100 * columns // total if total else 100
            if (stage, percent) != self._shown:
                self._shown = (stage, percent)
                line = f"{self.caller}: {stage} {columns} of {total} columns ({percent}%)"
                self._write(f"\r{line:<{self._width}}")  # blanks over a longer line before it
                self._width = max(self._width, len(line))

    def _write(self, text):
        self._stream.write(text)
        self._stream.flush()
