"""The one door through which a scipy.sparse matrix or array enters the
package: its structure is checked here, before scipy converts anything
(scipy's own conversions trust the structure, and read or write out of
bounds when it is corrupt), and the checked arrays are then wrapped in a
fresh scipy object, so that nothing cached on the caller's object (such as
its sortedness flags) is trusted either. The R package applies the same
rules to its Matrix classes.

The rules, in the order they are checked; the first fault found is
reported, as a ValueError (a TypeError where a type is wrong) whose message
starts with the public function called and names the argument:

 1. the matrix is two-dimensional, and of the shape the function wants
    (square n x n, n <= 2**31 - 1, for W; (n, 1) or (1, n) for d);
 2. it holds real numbers: a bool, integer or floating dtype (TypeError);
 3. every array of its structure is a numpy array; index arrays (indptr,
    indices, row, col, offsets) are one-dimensional and of an integer
    dtype (TypeError);
 CSR, CSC and BSR (compressed along the major axis: rows for CSR and BSR,
 columns for CSC; in blocks of R x C for BSR, whose dimensions R and C
 must divide):
 4. indptr holds major + 1 positions;
 5. indptr[0] == 0;
 6. indptr never decreases;
 7. indptr[-1] == len(indices) == the number of values (blocks for BSR):
    no spare entries (scipy's constructors trim them; call W.prune() after
    lengthening the arrays by hand);
 8. every index i of indices satisfies 0 <= i < minor;
 COO:
 4. row, col and data have one length;
 8. 0 <= row < rows and 0 <= col < columns;
 LIL: rows and data hold one list each per row, of the same lengths, the
 column indices integers in 0 <= i < columns, each once in its row (scipy's
 toarray() would keep the last of a repeat, its tocsr() their sum); DOK: each key a pair of
 integers within the shape; DIA: data two-dimensional with one diagonal
 per offset. LIL and DOK values must fit the matrix's dtype (inf, NaN or 1000
 in an int8 DOK are refused, not wrapped round).

Unsorted indices, duplicates and explicit zeros are not faults: duplicates
count as their sum in storage order, as toarray() adds them (_duplicates).
Values are not checked: NaN and infinities are the values they are.
"""

from itertools import chain
import operator
import sys
import warnings

import numpy as np

from . import _allocation
from ._duplicates import added_in_storage_order

INT32_MAX = 2**31 - 1
REAL_KINDS = "biuf"  # bool, signed and unsigned integers, floating point
INDEX_KINDS = "iu"
# Said to a caller who hands over a neighbour index or an edge list where a graph's matrix belongs.
NOT_SQUARE = ("; an (n, k) array of each node's k neighbour ids (cKDTree.query, kneighbors) becomes the graph with "
              "quorvel.knn_graph(indices), and an edge list becomes one with "
              "scipy.sparse.coo_array((weights, (sources, targets)), shape=(n, n))")


def is_sparse(value):
    """Whether value is a scipy.sparse matrix or array. scipy is never
    imported here: a sparse matrix exists only once its caller has imported
    scipy.sparse."""
    sparse = sys.modules.get("scipy.sparse")
    return sparse is not None and sparse.issparse(value)


def square(W, caller, name="W"):
    """W (a sparse matrix or array, called name) checked by the rules
    above, as a fresh scipy object around the same arrays, of W's flavour."""
    shape = _shape(W, caller, name)
    if shape[0] != shape[1]:
        raise ValueError(f"{caller}: {name} must be a square n x n matrix, not of shape {shape}"
                         f"{NOT_SQUARE if name == 'W' else ''}")
    if shape[0] > INT32_MAX:
        raise ValueError(f"{caller}: {name} has dimension {shape[0]}, beyond the library's limit of {INT32_MAX}")
    return checked(W, caller, name, shape)


def factor_vector(d, n, caller):
    """d (a sparse (n, 1) or (1, n) matrix or array), checked by the rules
    above, as its n values in a new float64 vector."""
    shape = _shape(d, caller, "d")
    if sorted(shape) != sorted([1, n]):
        raise ValueError(f"{caller}: d must have one factor per node, as an (n, 1) or (1, n) matrix with n = {n}, "
                         f"not of shape {shape}")
    triplets = checked(d, caller, "d", shape).tocoo(copy=False)
    positions, sums = added_in_storage_order(triplets.row, triplets.col, triplets.data, shape[0])
    vector = _allocation.empty(n, np.float64, caller, "factors")
    vector[:] = 0.0
    vector[positions] = sums.astype(np.float64) + 0.0  # as toarray() gives it: from 0.0, so -0.0 alone is 0.0
    return vector


def checked(matrix, caller, name, shape):
    """matrix, of the given (already checked) shape: rules 2 to 8."""
    try:
        dtype = np.dtype(matrix.dtype)  # the data array's own, for most formats
    except (AttributeError, TypeError):
        data = getattr(matrix, "data", None)
        raise TypeError(f"{caller}: {name}'s data must be a numpy array, not {type(data).__name__}") from None
    if dtype.kind not in REAL_KINDS:
        raise TypeError(f"{caller}: {name} must hold real numbers, not {dtype}")
    format = getattr(matrix, "format", None)
    check = _CHECKS.get(format)
    if check is None:
        raise TypeError(f"{caller}: {name} is a sparse matrix of format {format!r}, which is not one of "
                        f"{', '.join(_CHECKS)}")
    return check(_Fault(matrix, caller, name, shape))


class _Fault:
    """The matrix being checked, and how to name what is wrong with it."""

    def __init__(self, matrix, caller, name, shape):
        self.matrix, self.caller, self.name, self.shape = matrix, caller, name, shape
        self.flavour = flavour(matrix)

    def __call__(self, error, what):
        return error(f"{self.caller}: {self.name}'s {what}")

    def array(self, attribute, ndim=1, index=True):
        """The matrix's attribute, checked to be a numpy array of ndim
        dimensions, and of integers for an index array."""
        value = getattr(self.matrix, attribute, None)
        if not isinstance(value, np.ndarray):
            raise self(TypeError, f"{attribute} must be a numpy array, not {type(value).__name__}")
        if index and value.dtype.kind not in INDEX_KINDS:
            raise self(TypeError, f"{attribute} must hold integers, not {value.dtype}")
        if value.ndim != ndim:
            raise self(ValueError, f"{attribute} must have {ndim} dimension{'s' * (ndim > 1)}, not {value.ndim}")
        return value

    def within(self, indices, bound, what):
        """Rule 8: every index in 0 <= i < bound."""
        if len(indices) == 0:
            return
        low, high = indices.min(), indices.max()
        if low < 0 or high >= bound:
            place = int(np.argmax((indices < 0) | (indices >= bound)))
            raise self(ValueError, f"{what} must lie in 0 .. {bound - 1}, but position {place} holds "
                                   f"{indices[place]}")


def _shape(matrix, caller, name):
    shape = tuple(getattr(matrix, "shape", ()))
    if len(shape) != 2 or not all(isinstance(size, (int, np.integer)) and size >= 0 for size in shape):
        raise ValueError(f"{caller}: {name} must be a two-dimensional matrix, not of shape {shape}")
    return int(shape[0]), int(shape[1])


def flavour(matrix):
    """'array' for a sparse array, 'matrix' for a sparse matrix."""
    sparse = sys.modules["scipy.sparse"]
    sparray = getattr(sparse, "sparray", None)
    if sparray is None:  # scipy before 1.11 names the class privately
        from scipy.sparse._arrays import _sparray as sparray
    return "array" if isinstance(matrix, sparray) else "matrix"


def _made(fault, format, *arguments):
    """A fresh scipy object of the matrix's flavour around checked arrays."""
    made = getattr(sys.modules["scipy.sparse"], f"{format}_{fault.flavour}")
    return made(*arguments, shape=fault.shape, copy=False)


def _compressed(fault):
    """Rules 4 to 8 for CSR and CSC."""
    rows, columns = fault.shape
    major, minor = (rows, columns) if fault.matrix.format == "csr" else (columns, rows)
    indptr, indices, data = fault.array("indptr"), fault.array("indices"), fault.array("data", index=False)
    _pointers(fault, indptr, major, len(indices), len(data), "values")
    fault.within(indices, minor, "indices")
    return _made(fault, fault.matrix.format, (data, indices, indptr))


def _blocks(fault):
    """Rules 4 to 8 for BSR, whose indptr and indices count R x C blocks."""
    rows, columns = fault.shape
    indptr, indices, data = fault.array("indptr"), fault.array("indices"), fault.array("data", 3, index=False)
    block_rows, block_columns = data.shape[1:]
    if block_rows == 0 or block_columns == 0 or rows % block_rows or columns % block_columns:
        raise fault(ValueError, f"blocks of {block_rows} x {block_columns} do not tile its shape {fault.shape}")
    _pointers(fault, indptr, rows // block_rows, len(indices), len(data), "blocks")
    fault.within(indices, columns // block_columns, "block indices")
    return _made(fault, "bsr", (data, indices, indptr))


def _pointers(fault, indptr, major, index_count, value_count, what):
    """Rules 4 to 7."""
    if len(indptr) != major + 1:
        raise fault(ValueError, f"indptr must hold {major + 1} positions, not {len(indptr)}")
    if indptr[0] != 0:
        raise fault(ValueError, f"indptr must start at 0, not {indptr[0]}")
    falls = np.flatnonzero(indptr[1:] < indptr[:-1])
    if len(falls):
        place = int(falls[0])
        raise fault(ValueError, f"indptr must never decrease, but goes from {indptr[place]} to "
                                f"{indptr[place + 1]} at position {place + 1}")
    if not indptr[-1] == index_count == value_count:
        raise fault(ValueError, f"indptr ends at {indptr[-1]}, but indices holds {index_count} and data "
                                f"{value_count} {what}: the three must agree")


def _triplets(fault):
    """Rules 4 and 8 for COO."""
    rows, columns = fault.shape
    row, col, data = fault.array("row"), fault.array("col"), fault.array("data", index=False)
    if not len(row) == len(col) == len(data):
        raise fault(ValueError, f"row, col and data must have one length, not {len(row)}, {len(col)} and "
                                f"{len(data)}")
    fault.within(row, rows, "row indices")
    fault.within(col, columns, "column indices")
    return _made(fault, "coo", (data, (row, col)))


def _lists(fault):
    """LIL: one list of column indices and one of values per row."""
    rows, columns = fault.shape
    indices, values = fault.array("rows", index=False), fault.array("data", index=False)
    if indices.shape != (rows,) or values.shape != (rows,):
        raise fault(ValueError, f"rows and data must hold one list per row, {rows}, not {len(indices)} and "
                                f"{len(values)}")
    try:
        lengths = np.array([len(held) for held in indices], dtype=np.int64)
        unequal = np.flatnonzero(lengths != [len(held) for held in values])
    except TypeError:
        raise fault(TypeError, "rows and data must hold lists") from None
    if len(unequal):
        raise fault(ValueError, f"rows and data must hold lists of the same lengths, but differ at row {unequal[0]}")
    col = _integers(fault, list(chain.from_iterable(indices)), "column indices")
    fault.within(col, columns, "column indices")
    row = np.repeat(np.arange(rows, dtype=np.int64), lengths)
    positions = row * columns + col
    if len(np.unique(positions)) != len(positions):  # toarray() would keep the last, tocsr() the sum
        raise fault(ValueError, f"rows must hold each column once per row, but row {_first_repeat(row, positions)} "
                                f"holds one twice")
    return _made(fault, "coo", (_values(fault, chain.from_iterable(values)), (row, col)))


def _first_repeat(row, positions):
    """The first row, in order, that holds a position twice."""
    order = np.argsort(positions, kind="stable")
    repeated = np.flatnonzero(positions[order][1:] == positions[order][:-1])
    return int(row[order][repeated].min())


def _keys(fault):
    """DOK: a value per (row, column) key."""
    rows, columns = fault.shape
    items = list(fault.matrix.items())
    keys = _integers(fault, [key for key, _ in items], "keys")
    if len(items) and keys.shape != (len(items), 2):
        raise fault(ValueError, "keys must be (row, column) pairs")
    keys = keys.reshape(len(items), 2)
    fault.within(keys[:, 0], rows, "row indices")
    fault.within(keys[:, 1], columns, "column indices")
    return _made(fault, "coo", (_values(fault, (value for _, value in items)), (keys[:, 0], keys[:, 1])))


def _diagonals(fault):
    """DIA: one row of data per diagonal offset, the offsets distinct.
    Diagonals that lie wholly outside the matrix hold nothing and are left
    out (scipy would narrow their offsets to its index type, which could
    wrap them round into the matrix)."""
    rows, columns = fault.shape
    data, offsets = fault.array("data", 2, index=False), fault.array("offsets")
    if len(offsets) != len(data):
        raise fault(ValueError, f"data must hold one row per offset, {len(offsets)}, not {len(data)}")
    if len(np.unique(offsets)) != len(offsets):
        raise fault(ValueError, "offsets must be distinct")
    inside = (offsets > -rows) & (offsets < columns) if len(offsets) else np.zeros(0, dtype=bool)
    if not inside.all():
        data, offsets = data[inside], offsets[inside]
    return _made(fault, "dia", (data, offsets))


def _integers(fault, items, what):
    """Python items (lists' contents, keys) as a numpy array of integers."""
    try:
        array = np.array(items) if items else np.zeros(0, dtype=np.int64)
    except ValueError:
        raise fault(ValueError, f"{what} must be integers") from None
    if array.dtype.kind == "f" or array.dtype.kind == "O":
        array = _exact_integers(items, array)  # numpy makes float64 of int64 beside uint64
    if array.dtype.kind not in INDEX_KINDS:
        raise fault(TypeError, f"{what} must be integers, not {array.dtype}")
    return array


def _exact_integers(items, array):
    """items, integers of any types, as an int64 (else uint64) array; an
    index past both lies outside any matrix, and is clipped to one still
    outside; array itself when an item is no integer."""
    try:
        exact = np.array([[operator.index(x) for x in item] if isinstance(item, tuple) else operator.index(item)
                          for item in items], dtype=object)
    except TypeError:  # not integers: refused as they are
        return array
    for dtype in [np.int64, np.uint64]:
        try:
            return exact.astype(dtype)
        except (OverflowError, TypeError, ValueError):  # out of its range, or keys of other lengths
            continue
    try:
        return np.clip(exact, -2**63, 2**63 - 1).astype(np.int64)  # below 0 and past 2**63 - 1 at once
    except (TypeError, ValueError):
        return array


def _values(fault, items):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error", DeprecationWarning)  # numpy's word for an integer out of its dtype
            return np.fromiter(items, dtype=fault.matrix.dtype)
    except (OverflowError, DeprecationWarning):  # inf or a number past the dtype's range (numpy < 2 warns)
        raise fault(ValueError, f"values must fit its dtype {fault.matrix.dtype}: one lies outside its range") \
            from None
    except TypeError as error:
        raise fault(TypeError, f"values must be real numbers of its dtype {fault.matrix.dtype}: {error}") from None
    except ValueError as error:  # NaN among integers
        raise fault(ValueError, f"values must fit its dtype {fault.matrix.dtype}: {error}") from None


_CHECKS = {"csr": _compressed, "csc": _compressed, "coo": _triplets, "bsr": _blocks, "lil": _lists, "dok": _keys,
           "dia": _diagonals}
