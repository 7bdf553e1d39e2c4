"""The sparse companion library (libQuorvelSparse.so.1, QuorvelSparse.dll)
through ctypes: finding it, and running its steps on column ranges, on
several threads when asked (ctypes lets go of the GIL during each call)."""

import ctypes
import os
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

from ._platform import SPARSE_FILE

PACKAGED_COMPANION = Path(__file__).with_name(SPARSE_FILE)
FULL = 1  # QUORVEL_SPARSE_FULL: both triangles stored

_int32, _int64, _pointer = ctypes.c_int32, ctypes.c_int64, ctypes.c_void_p
_SIGNATURES = {
    "sparse_chua_like_norm_begin": (_int32, [_int32, _pointer, _pointer, _pointer, _pointer]),
    "sparse_chua_like_norm_count": (_int32, [_pointer, _int32, _int32, _int32, _pointer]),
    "sparse_column_starts": (_int64, [_int32, _pointer]),
    "sparse_chua_like_norm_fill": (_int32, [_pointer, _int32, _int32, _int32, _pointer, _pointer, _pointer]),
    "sparse_chua_like_norm_split": (None, [_pointer, _int32, _int32, _pointer]),
    "sparse_chua_like_norm_end": (None, [_pointer]),
    "sparse_norm_2": (None, [_pointer, _pointer, _pointer, _pointer, _int32, _int32, _pointer]),
    "sparse_norm_lapl_graph": (None, [_pointer, _pointer, _pointer, _pointer, _int32, _int32, _pointer]),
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
            f"sparse matrices need the companion library {SPARSE_FILE}, found neither beside the module "
            f"{module_path!r}, nor in the package, nor by the system's loader ({error})") from None


def jobs(n_jobs):
    """n_jobs as a number of threads, as scikit-learn reads it: None is 1,
    -1 every core, -2 every core but one, and so on."""
    if n_jobs is None:
        return 1
    if isinstance(n_jobs, bool) or not isinstance(n_jobs, (int, np.integer)) or n_jobs == 0:
        raise ValueError(f"n_jobs must be a positive number of threads, or -1 for every core, not {n_jobs!r}")
    return int(n_jobs) if n_jobs > 0 else max(1, (os.cpu_count() or 1) + 1 + int(n_jobs))


class Companion:
    """A loaded companion library."""

    def __init__(self, path, not_found):
        try:
            cdll = ctypes.CDLL(path)
        except OSError as error:
            raise not_found(f"cannot load the sparse companion library {path!r}: {error}") from error
        self.path = path
        for name, (restype, argtypes) in _SIGNATURES.items():
            try:
                function = getattr(cdll, name)
            except AttributeError:
                raise not_found(f"{path!r} is not Quorvel's sparse companion: it does not export {name}") from None
            function.restype, function.argtypes = restype, argtypes
            setattr(self, name[len("sparse_"):], function)

    def similarity(self, matrix, threads):
        """The similarity of matrix (a _sparse.Columns) in FULL form: its
        column starts, rows and values, as new numpy arrays. The steps run
        in order, each on every range before the next starts."""
        n = matrix.n
        plan = ctypes.c_void_p()
        _check(self.chua_like_norm_begin(n, _address(matrix.column_start), _address(matrix.rows),
                                         _address(matrix.values), ctypes.byref(plan)))
        try:
            bounds = np.zeros(threads + 1, dtype=np.int32)
            self.chua_like_norm_split(plan, FULL, threads, _address(bounds))
            column_start = np.zeros(n + 1, dtype=np.int64)
            with _Ranges(bounds) as ranges:
                ranges.run(lambda first, last: self.chua_like_norm_count(plan, FULL, first, last,
                                                                         _address(column_start)))
                total = self.column_starts(n, _address(column_start))
                rows, values = np.empty(total, dtype=np.int32), np.empty(total, dtype=np.float64)
                ranges.run(lambda first, last: self.chua_like_norm_fill(
                    plan, FULL, first, last, _address(column_start), _address(rows), _address(values)))
        finally:
            self.chua_like_norm_end(plan)
        return column_start, rows, values

    def scaled(self, matrix, factors, both, threads):
        """The values of matrix each times its row's factor (and, with both,
        its column's), as a new array; ranges of about equal entries."""
        scale = self.norm_lapl_graph if both else self.norm_2
        values = np.empty_like(matrix.values)
        shares = np.linspace(matrix.column_start[0], matrix.column_start[-1], threads + 1)
        bounds = np.searchsorted(matrix.column_start, shares).clip(0, matrix.n)
        bounds[0], bounds[-1] = 0, matrix.n
        with _Ranges(bounds) as ranges:
            ranges.run(lambda first, last: scale(_address(matrix.column_start), _address(matrix.rows),
                                                 _address(matrix.values), _address(factors), first, last,
                                                 _address(values)))
        return values


class _Ranges:
    """Column ranges run on a pool of threads (none for a single range)."""

    def __init__(self, bounds):
        self._ranges = [(int(first), int(last)) for first, last in zip(bounds[:-1], bounds[1:]) if first < last]
        self._pool = ThreadPoolExecutor(len(self._ranges)) if len(self._ranges) > 1 else None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self._pool is not None:
            self._pool.shutdown()

    def run(self, call):
        """call(first, last) on every range; returns when all have."""
        if self._pool is None:
            statuses = [call(first, last) for first, last in self._ranges]
        else:
            statuses = list(self._pool.map(lambda bounds: call(*bounds), self._ranges))
        for status in statuses:
            _check(status)


def _check(status):
    if status:  # QUORVEL_SPARSE_OUT_OF_MEMORY; the library holds nothing then
        raise MemoryError("the sparse companion library ran out of memory")


def _address(array):
    return array.ctypes.data
