"""The companion library's similarity steps as the tasks use them: a plan
made once from the graph, the split of its columns into ranges, and one
column range counted and filled into arrays of exactly its size."""

import ctypes

import numpy as np

from .. import library

_FORMS = {"upper": 0, "full": 1}  # QUORVEL_SPARSE_UPPER, QUORVEL_SPARSE_FULL
_int32, _int64, _double, _pointer = ctypes.c_int32, ctypes.c_int64, ctypes.c_double, ctypes.c_void_p
_SIGNATURES = {
    "sparse_chua_like_norm_begin": (_int32, [_int32, _pointer, _pointer, _pointer, _int64, _pointer]),
    "sparse_chua_like_norm_count": (_int32, [_pointer, _int32, _double, _int32, _int32, _pointer, _pointer]),
    "sparse_column_starts": (_int64, [_int32, _pointer]),
    "sparse_chua_like_norm_fill": (_int32, [_pointer, _int32, _double, _int32, _int32, _pointer, _int64, _pointer,
                                            _pointer, _pointer]),
    "sparse_chua_like_norm_split": (_int32, [_pointer, _int32, _int32, _pointer]),
    "sparse_chua_like_norm_end": (None, [_pointer]),
}
_functions = None


def _library():
    """The companion's functions with the signatures of its header, bound once."""
    global _functions
    if _functions is None:
        cdll = ctypes.CDLL(library().companion().path)
        made = {}
        for name, (restype, argtypes) in _SIGNATURES.items():
            function = getattr(cdll, name)
            function.restype, function.argtypes = restype, argtypes
            made[name[len("sparse_"):]] = function
        _functions = made
    return _functions


class Plan:
    """The plan of a graph (a quorvel._sparse.Columns), made once; close()
    releases it."""

    def __init__(self, matrix):
        self.n = matrix.n
        self._pointer = ctypes.c_void_p()
        _check(_library()["chua_like_norm_begin"](
            matrix.n, matrix.column_start.ctypes.data, matrix.rows.ctypes.data, matrix.values.ctypes.data,
            int(matrix.column_start[-1]), ctypes.byref(self._pointer)), "sparse_chua_like_norm_begin")

    def close(self):
        _library()["chua_like_norm_end"](ctypes.byref(self._pointer))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def split(plan, form, parts):
    """parts + 1 column bounds of about equal work in the form."""
    bounds = np.zeros(parts + 1, dtype=np.int32)
    _check(_library()["chua_like_norm_split"](plan._pointer, _FORMS[form], parts, bounds.ctypes.data),
           "sparse_chua_like_norm_split")
    return bounds


def similarity_block(plan, form, min_weight, first, last):
    """Columns [first, last) of the similarity: their column starts (from 0,
    last - first + 1 of them), rows and values, each of exactly its size."""
    functions, form = _library(), _FORMS[form]
    column_start = np.zeros(last - first + 1, dtype=np.int64)
    _check(functions["chua_like_norm_count"](plan._pointer, form, min_weight, first, last,
                                             column_start[1:].ctypes.data, None), "sparse_chua_like_norm_count")
    total = functions["column_starts"](last - first, column_start.ctypes.data)
    rows, values = np.empty(total, dtype=np.int32), np.empty(total, dtype=np.float64)
    _check(functions["chua_like_norm_fill"](plan._pointer, form, min_weight, first, last, column_start.ctypes.data,
                                            total, rows.ctypes.data, values.ctypes.data, None),
           "sparse_chua_like_norm_fill")
    return column_start, rows, values


def _check(status, name):
    if status == 1:
        raise MemoryError(f"{name} ran out of memory")
    if status:
        raise ValueError(f"{name} refused its arguments (status {status})")
