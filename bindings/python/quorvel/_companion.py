"""The sparse companion library (libQuorvelSparse.so.2, QuorvelSparse.dll)
through ctypes: finding it, and running its steps on column ranges, on
several threads when asked (ctypes lets go of the GIL during each call).

For a host that spreads the similarity over processes or machines (one task
per column block), the steps are offered one block at a time:

    companion = quorvel.library().companion()
    matrix = quorvel._sparse.columns(W, "chua_like_norm")   # checked, in CSC
    kept = quorvel._selection.selection("full", 0.0, 3, "chua_like_norm")  # form, min_weight, min_shared
    with companion.plan(matrix) as plan:                      # read the graph once
        bounds = companion.split(plan, kept.form, parts)
        for first, last in zip(bounds[:-1], bounds[1:]):
            column_start, rows, values = companion.similarity_block(plan, kept, first, last)

Each block is columns [first, last) of the result, in CSC: column_start
holds last - first + 1 positions starting at 0 (int64), rows are int32 and
values float64, each array exactly the block's size. Blocks of one plan may
be made at the same time on several threads. similarity() makes the whole
result with the same steps, into one set of arrays.
"""

from __future__ import annotations

import ctypes
import os
from concurrent.futures import ThreadPoolExecutor, wait
from pathlib import Path
from typing import TYPE_CHECKING

import numpy as np

from ._allocation import empty, too_large
from ._platform import SPARSE_FILE
from ._progress import QuorvelProgress, Watch
from ._selection import Selection, form_code
from ._sparse_checks import INT32_MAX

if TYPE_CHECKING:
    from ._sparse import Columns
    from ._types import Form

PACKAGED_COMPANION = Path(__file__).with_name(SPARSE_FILE)

_int32, _int64, _double, _pointer = ctypes.c_int32, ctypes.c_int64, ctypes.c_double, ctypes.c_void_p
_progress = ctypes.POINTER(QuorvelProgress)
_SCALING = (_int32, [_int32, _pointer, _pointer, _pointer, _int64, _pointer, _int32, _int32, _pointer])
_DENSE_SCALING = (_int32, [_pointer, _pointer, _pointer, _int32, _progress])
_SIGNATURES = {
    "quorvel_chua_like_norm_begin": (_int32, [_int32, _pointer, _pointer, _pointer, _int64, _pointer]),
    "quorvel_chua_like_norm_count": (_int32, [_pointer, _int32, _double, _int32, _int32, _int32, _pointer,
                                              _progress]),
    "quorvel_sparse_column_starts": (_int64, [_int32, _pointer]),
    "quorvel_chua_like_norm_fill": (_int32, [_pointer, _int32, _double, _int32, _int32, _int32, _pointer, _int64,
                                             _pointer, _pointer, _progress]),
    "quorvel_chua_like_norm_split": (_int32, [_pointer, _int32, _int32, _pointer]),
    "quorvel_chua_like_norm_entry_bounds": (_int32, [_pointer, _int32, _int32, _int32, _pointer]),
    "quorvel_chua_like_norm_kept_bounds": (_int32, [_pointer, _int32, _double, _int32, _int32, _int32, _pointer]),
    "quorvel_chua_like_norm_end": (None, [_pointer]),
    "quorvel_sparse_norm_2": _SCALING,
    "quorvel_sparse_norm_lapl_graph": _SCALING,
    "quorvel_sparse_row_sums": (_int32, [_int32, _pointer, _pointer, _pointer, _int64, _pointer]),
    "quorvel_dense_chua_like_norm": (_int32, [_pointer, _pointer, _int32, _progress]),
    "quorvel_dense_norm_2": _DENSE_SCALING,
    "quorvel_dense_norm_lapl_graph": _DENSE_SCALING,
    "quorvel_dense_row_sums": (_int32, [_pointer, _int32, _pointer]),
    "quorvel_chua_like_norm_plan_bytes": (_int64, [_int32, _int64]),
    "quorvel_status_text": (ctypes.c_char_p, [_int32]),
    "quorvel_last_fault": (ctypes.c_char_p, []),
}


def find(module_path, not_found):
    """The companion of the module loaded from module_path: the one in the
    same folder, else the one this package carries, else the system
    loader's. not_found is the exception class to raise."""
    folder = os.path.dirname(module_path)
    places = [os.path.join(folder, SPARSE_FILE)] if folder else []
    places.append(str(PACKAGED_COMPANION))
    for place in places:
        if os.path.isfile(place):
            return Companion(place, not_found)
    try:
        return Companion(SPARSE_FILE, not_found)
    except not_found as error:
        raise not_found(
            f"sparse matrices, progress and the degree helpers need the companion library {SPARSE_FILE}, found "
            f"neither beside the module {module_path!r}, nor in the package, nor by the system's loader "
            f"({error})") from None


class Companion:
    """A loaded companion library."""

    def __init__(self, path, not_found):
        try:
            cdll = ctypes.CDLL(path)
        except OSError as error:
            raise not_found(f"cannot load the sparse companion library {path!r}: {error}") from error
        self.path = path
        self._c = {}
        for name, (restype, argtypes) in _SIGNATURES.items():
            try:
                function = getattr(cdll, name)
            except AttributeError:
                raise not_found(f"{path!r} is not Quorvel's sparse companion: it does not export {name}") from None
            function.restype, function.argtypes = restype, argtypes
            self._c[name] = function

    def plan(self, matrix: Columns, caller: str = "chua_like_norm") -> Plan:
        """The plan of matrix (a _sparse.Columns): the library reads the
        graph once, for any number of blocks. Close it, or use it in a with
        block, to release it."""
        return Plan(self, matrix, caller)

    def split(self, plan: Plan, form: Form, parts: int, caller: str = "chua_like_norm") -> np.ndarray:
        """parts + 1 column bounds (int32) of ranges of about equal work."""
        bounds = np.zeros(parts + 1, dtype=np.int32)
        self.check(self._c["quorvel_chua_like_norm_split"](plan.pointer, form_code(form, caller), parts,
                                                           _address(bounds)), caller)
        return bounds

    def entry_bounds(self, plan: Plan, form: Form, caller: str = "chua_like_norm") -> np.ndarray:
        """For each column of the result in the form, at most how many
        entries it stores, whatever is kept (int64)."""
        bounds = np.zeros(plan.n, dtype=np.int64)
        self.check(self._c["quorvel_chua_like_norm_entry_bounds"](plan.pointer, form_code(form, caller), 0, plan.n,
                                                                  _address(bounds)), caller)
        return bounds

    def kept_bounds(self, plan: Plan, selection: Selection, caller: str = "chua_like_norm") -> np.ndarray:
        """For each column of the result, at most how many entries it
        stores of the pairs the Selection keeps (int64): entry_bounds for a
        call that keeps every pair, far fewer for one pruned hard."""
        bounds = np.zeros(plan.n, dtype=np.int64)
        self.check(self._c["quorvel_chua_like_norm_kept_bounds"](
            plan.pointer, selection.code, selection.min_weight, selection.min_shared, 0, plan.n, _address(bounds)),
            caller)
        return bounds

    def similarity_block(self, plan: Plan, selection: Selection, first: int, last: int,
                         caller: str = "chua_like_norm") -> tuple[np.ndarray, np.ndarray, np.ndarray]:
        """Columns [first, last) of the similarity, keeping the pairs the
        Selection (form, min_weight, min_shared; checked by
        _selection.selection) keeps: (column_start, int64, last - first + 1
        positions from 0; rows, int32; values, float64)."""
        if not 0 <= first <= last <= plan.n:
            raise ValueError(f"{caller}: the columns [{first}, {last}) are not a range within 0 .. {plan.n}")
        column_start = np.zeros(last - first + 1, dtype=np.int64)
        self._count(plan, selection, first, last, column_start[1:], None, caller)
        total = self._column_starts(last - first, column_start, caller)
        rows, values = _result_arrays(total, False, caller)
        self._fill(plan, selection, first, last, column_start, rows, values, None, caller)
        return column_start, rows, values

    def similarity(self, matrix: Columns, threads: int, selection: Selection = Selection(), progress: bool = False,
                   caller: str = "chua_like_norm") -> tuple[np.ndarray, np.ndarray, np.ndarray]:
        """The similarity of matrix (a _sparse.Columns), keeping the pairs
        the Selection keeps, on `threads` threads: its column starts, rows
        and values, as new numpy arrays (the rows int64 past 2**31 - 1
        entries, where scipy wants int64 indices). The steps run in order,
        each on every range before the next starts; every array is
        allocated before the fill starts. progress=True writes the columns
        done to stderr; Ctrl-C stops the call."""
        n = matrix.n
        with self.plan(matrix, caller) as plan, Watch(caller, progress) as watch:
            column_start = empty(n + 1, np.int64, caller, "column starts")
            column_start[0] = 0
            with _Ranges(self.split(plan, selection.form, threads, caller), caller) as ranges:
                ranges.run(lambda first, last: self._count(
                    plan, selection, first, last, column_start[first + 1:], watch.progress("counting", first, n),
                    caller))
                total = self._column_starts(n, column_start, caller)
                rows, values, *wide = _result_arrays(total, total > INT32_MAX, caller)
                ranges.run(lambda first, last: self._fill(
                    plan, selection, first, last, column_start[first:], rows, values,
                    watch.progress("writing", first, n), caller))
        if wide:
            wide[0][:] = rows
            rows = wide[0]
        return column_start, rows, values

    def scaled(self, matrix, factors, both, threads, progress=False, caller="norm_2"):
        """The values of matrix each times its row's factor (and, with both,
        its column's), as a new array; ranges of about equal entries."""
        scale = self._c["quorvel_sparse_norm_lapl_graph" if both else "quorvel_sparse_norm_2"]
        values = empty(len(matrix.values), np.float64, caller)
        shares = np.linspace(matrix.column_start[0], matrix.column_start[-1], threads + 1)
        bounds = np.searchsorted(matrix.column_start, shares).clip(0, matrix.n)
        bounds[0], bounds[-1] = 0, matrix.n

        def scale_range(first, last):
            if watch.interrupted:
                raise KeyboardInterrupt
            self.check(scale(matrix.n, *matrix.addresses(), _address(factors), first, last, _address(values)),
                       caller)
            watch.advance("scaling", first, last - first, matrix.n)

        with Watch(caller, progress) as watch, _Ranges(bounds, caller) as ranges:
            ranges.run(scale_range)
        return values

    def plan_bytes(self, n, entries):
        """The most making the plan of a graph of n nodes and `entries` stored
        entries holds at once, the plan included, as the library works it out."""
        return int(self._c["quorvel_chua_like_norm_plan_bytes"](n, entries))

    def row_sums(self, matrix, caller):
        """Each row of matrix (a _sparse.Columns) added up from its first
        column to its last, from 0.0, repeats as their sum in storage order."""
        sums = empty(matrix.n, np.float64, caller, "row sums")
        self.check(self._c["quorvel_sparse_row_sums"](matrix.n, *matrix.addresses(), _address(sums)), caller)
        return sums

    def dense_row_sums(self, matrix, caller):
        """The same for a column-major float64 n x n array."""
        sums = np.empty(matrix.shape[0])
        self.check(self._c["quorvel_dense_row_sums"](_address(matrix), matrix.shape[0], _address(sums)), caller)
        return sums

    def dense(self, routine, result, factors, progress, caller):
        """routine ("chua_like_norm", "norm_2" or "norm_lapl_graph") on the
        column-major float64 array result, in place, with progress on stderr
        when asked; Ctrl-C stops it (result then holds unspecified values)."""
        n = result.shape[0]
        with Watch(caller, progress) as watch:
            report = watch.progress("columns", 0, n)
            if factors is None:
                status = self._c["quorvel_dense_chua_like_norm"](_address(result), _address(result), n, report)
            else:
                status = self._c[f"quorvel_dense_{routine}"](_address(result), _address(factors), _address(result), n,
                                                             report)
            self.check(status, caller)
        return result

    def _count(self, plan, selection, first, last, counts, progress, caller):
        return self.check(self._c["quorvel_chua_like_norm_count"](
            plan.pointer, selection.code, selection.min_weight, selection.min_shared, first, last, _address(counts),
            progress), caller)

    def _column_starts(self, columns, column_start, caller):
        total = self._c["quorvel_sparse_column_starts"](columns, _address(column_start))
        if total < 0:
            raise ValueError(f"{caller}: the sparse companion library found a negative count")
        return total

    def _fill(self, plan, selection, first, last, column_start, rows, values, progress, caller):
        return self.check(self._c["quorvel_chua_like_norm_fill"](
            plan.pointer, selection.code, selection.min_weight, selection.min_shared, first, last,
            _address(column_start), len(rows), _address(rows), _address(values), progress), caller)

    def check(self, status, caller):
        """A status of the library as Python's error (it then holds
        nothing): out of memory, invalid arguments (with the library's own
        account of the fault, from the calling thread), or cancelled by
        Ctrl-C."""
        if status == 3:  # QUORVEL_SPARSE_CANCELLED: only a Watch asks for it, on Ctrl-C
            raise KeyboardInterrupt
        if status:
            text = _STATUS_TEXTS.get(status, f"the sparse companion library returned status {status} "
                                             f"({self._c['quorvel_status_text'](status).decode()})")
            fault = self._c["quorvel_last_fault"]().decode() if status == 2 else ""
            raise _STATUS_ERRORS.get(status, RuntimeError)(f"{caller}: {text}" + (f": {fault}" if fault else ""))
        return status


class Plan:
    """The companion's plan of one graph, made by Companion.plan: read once,
    only read afterwards (blocks may be made from it on several threads at
    once), released by close() or at the end of a with block."""

    def __init__(self, companion, matrix, caller):
        self.n = matrix.n
        self._end = companion._c["quorvel_chua_like_norm_end"]
        self._matrix = matrix
        self._pointer = ctypes.c_void_p()
        companion.check(companion._c["quorvel_chua_like_norm_begin"](matrix.n, *matrix.addresses(),
                                                                     ctypes.byref(self._pointer)), caller)

    @property
    def matrix(self):
        """The _sparse.Columns planned, whose arrays the plan reads."""
        return self._matrix

    @property
    def pointer(self):
        if not self._pointer:
            raise ValueError("the plan is closed")
        return self._pointer

    def close(self):
        """Releases the plan; a second close does nothing."""
        self._end(ctypes.byref(self._pointer))  # which sets it to NULL

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        if getattr(self, "_pointer", None):
            self.close()


class _Ranges:
    """Column ranges run on a pool of threads (none for a single range)."""

    def __init__(self, bounds, caller):
        self._ranges = [(int(first), int(last)) for first, last in zip(bounds[:-1], bounds[1:]) if first < last]
        self._pool = ThreadPoolExecutor(len(self._ranges)) if len(self._ranges) > 1 else None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self._pool is not None:
            self._pool.shutdown()

    def run(self, call):
        """call(first, last) on every range; returns when all have, raising
        the first range's error if any raised. The waiting thread wakes now
        and then, so that a Ctrl-C the system gave to a pool thread still
        reaches Python's handler, which runs only in the main thread."""
        if self._pool is None:
            for first, last in self._ranges:
                call(first, last)
            return
        running = [self._pool.submit(call, first, last) for first, last in self._ranges]
        while wait(running, timeout=0.1).not_done:
            pass
        for finished in running:
            finished.result()


def _result_arrays(total, wide, caller):
    """New arrays for total entries: int32 rows and float64 values, and with
    wide the int64 rows the result will hold; a MemoryError naming the
    entries and bytes when they cannot all be had."""
    try:
        arrays = [np.empty(total, dtype=np.int32), np.empty(total, dtype=np.float64)]
        return arrays + [np.empty(total, dtype=np.int64)] if wide else arrays
    except (MemoryError, ValueError):
        raise MemoryError(too_large(caller, "result", total, 20 if wide else 12)) from None


_STATUS_ERRORS = {1: MemoryError, 2: ValueError}
_STATUS_TEXTS = {1: "the sparse companion library ran out of memory",
                 2: "the sparse companion library refused its arguments as invalid"}


def _address(array):
    return array.ctypes.data
