"""Malformed sparse input: a table of cases, each a corrupt scipy.sparse
matrix (or factor vector) as a user could hand it over, with the error and
the message fragment every public function must refuse it with; and a table
of other faults (arguments too large for a double, results past memory),
each a list of calls with the exact message each must be refused with.

test_sparse.py runs each case in a child process (`python malformed.py
NAME`), so that a crash fails that case instead of the whole run: the child
calls every function the case concerns, on the matrix flavour and on the
array flavour, and prints one JSON line per call with the error raised, its
message and whether the caller's objects are byte for byte as they were."""

import json
import pickle
import sys

import numpy as np
import scipy.sparse as sp

# Every row and every column holds an entry, so no pointer run is flat.
BASE = np.array([[0.0, 1.0, 2.0, 0.0], [1.0, 0.0, 0.0, 3.0], [2.0, 0.0, 0.0, 1.0], [0.0, 3.0, 1.0, 4.0]])
N = len(BASE)
W_FUNCTIONS = ["chua_like_norm", "norm_2", "norm_lapl_graph", "lapl_factors", "norm_2_factors"]
D_FUNCTIONS = ["norm_2", "norm_lapl_graph"]


def made(format, flavour, dense=BASE):
    blocks = {"blocksize": (2, 2)} if format == "bsr" else {}
    return getattr(sp, f"{format}_{flavour}")(dense, **blocks)


def setting(name, value):
    """A corruption that replaces the attribute name by value(old)."""
    return lambda A: setattr(A, name, value(getattr(A, name)))


def writing(name, position, value):
    """A corruption that writes value at position of the array A.name."""
    def corrupt(A):
        getattr(A, name)[position] = value
    return corrupt


def swapped_pointers(indptr):
    indptr = indptr.copy()
    indptr[1], indptr[2] = indptr[2], indptr[1]
    return indptr


def shape_of(shape):
    def corrupt(A):
        A._shape = shape  # where scipy keeps it: what a careless subclass or unpickling could leave
    return corrupt


# (name, format, corruption of W, error, fragment). The corruption changes
# a valid matrix of BASE in place.
W_CASES = []
for kind in ["csr", "csc"]:
    W_CASES += [
        (f"{kind}_index_equal_to_n", kind, writing("indices", 0, N), ValueError,
         "W's indices must lie in 0 .. 3, but position 0 holds 4"),
        (f"{kind}_index_far_out", kind, writing("indices", 3, 99), ValueError, "position 3 holds 99"),
        (f"{kind}_index_negative", kind, writing("indices", 0, -1), ValueError, "W's indices must lie in 0 .. 3"),
        (f"{kind}_indptr_too_short", kind, setting("indptr", lambda p: p[:-1]), ValueError,
         "W's indptr must hold 5 positions, not 4"),
        (f"{kind}_indptr_too_long", kind, setting("indptr", lambda p: np.append(p, p[-1])), ValueError,
         "W's indptr must hold 5 positions, not 6"),
        (f"{kind}_indptr_starting_at_one", kind, writing("indptr", 0, 1), ValueError,
         "W's indptr must start at 0, not 1"),
        (f"{kind}_indptr_decreasing", kind, setting("indptr", swapped_pointers), ValueError,
         "W's indptr must never decrease"),
        (f"{kind}_indptr_ending_short", kind, writing("indptr", -1, 8), ValueError, "the three must agree"),
        (f"{kind}_indptr_ending_long", kind, writing("indptr", -1, 10), ValueError, "the three must agree"),
        (f"{kind}_data_short", kind, setting("data", lambda x: x[:-1]), ValueError, "the three must agree"),
        (f"{kind}_indices_float", kind, setting("indices", lambda i: i.astype(float)), TypeError,
         "W's indices must hold integers, not float64"),
        (f"{kind}_indices_list", kind, setting("indices", list), TypeError,
         "W's indices must be a numpy array, not list"),
        (f"{kind}_data_list", kind, setting("data", list), TypeError, "W's data must be a numpy array, not list"),
        (f"{kind}_indptr_two_dimensional", kind, setting("indptr", lambda p: p[None, :]), ValueError,
         "W's indptr must have 1 dimension, not 2"),
        (f"{kind}_shape_larger_than_indptr", kind, shape_of((5, 5)), ValueError,
         "W's indptr must hold 6 positions, not 5"),
        (f"{kind}_shape_not_square", kind, shape_of((4, 3)), ValueError, "W must be a square n x n matrix"),
    ]
W_CASES += [
    ("coo_row_equal_to_n", "coo", writing("row", 0, N), ValueError, "W's row indices must lie in 0 .. 3"),
    ("coo_column_negative", "coo", writing("col", 1, -1), ValueError, "W's column indices must lie in 0 .. 3"),
    ("coo_rows_short", "coo", setting("row", lambda r: r[:-1]), ValueError,
     "W's row, col and data must have one length, not 8, 9 and 9"),
    ("coo_columns_float", "coo", setting("col", lambda c: c.astype(np.float32)), TypeError,
     "W's col must hold integers"),
    ("bsr_block_index_out", "bsr", writing("indices", 0, 2), ValueError, "W's block indices must lie in 0 .. 1"),
    ("bsr_indptr_starting_at_one", "bsr", writing("indptr", 0, 1), ValueError, "W's indptr must start at 0"),
    ("lil_column_out", "lil", lambda A: A.rows[0].__setitem__(0, N), ValueError,
     "W's column indices must lie in 0 .. 3"),
    ("lil_lists_of_other_lengths", "lil", lambda A: A.data[1].pop(), ValueError,
     "rows and data must hold lists of the same lengths, but differ at row 1"),
    ("lil_column_float", "lil", lambda A: A.rows[2].__setitem__(0, 1.5), TypeError,
     "W's column indices must be integers"),
    ("lil_column_repeated", "lil", lambda A: (A.rows[2].append(A.rows[2][0]), A.data[2].append(1.0)), ValueError,
     "W's rows must hold each column once per row, but row 2 holds one twice"),
    ("dok_int8_holding_inf", "dok", lambda A: (setattr(A, "dtype", np.dtype(np.int8)),
                                               dict.__setitem__(A, (1, 2), np.inf)), ValueError,
     "W's values must fit its dtype int8: one lies outside its range"),
    ("dok_int8_holding_1000", "dok", lambda A: (setattr(A, "dtype", np.dtype(np.int8)),
                                                dict.__setitem__(A, (1, 2), 1000)), ValueError,
     "W's values must fit its dtype int8: one lies outside its range"),
    ("dok_int8_holding_nan", "dok", lambda A: (setattr(A, "dtype", np.dtype(np.int8)),
                                               dict.__setitem__(A, (1, 2), np.nan)), ValueError,
     "W's values must fit its dtype int8: cannot convert float NaN to integer"),
    ("dok_key_of_mixed_types_out", "dok", lambda A: dict.__setitem__(A, (np.uint64(2**64 - 1), np.int64(0)), 1.0),
     ValueError, "W's row indices must lie in 0 .. 3, but position 9 holds 18446744073709551615"),
    ("dok_key_out", "dok", lambda A: dict.__setitem__(A, (N, 0), 1.0), ValueError,
     "W's row indices must lie in 0 .. 3"),
    ("dia_offsets_repeated", "dia", lambda A: A.offsets.__setitem__(1, A.offsets[0]), ValueError,
     "W's offsets must be distinct"),
    ("dia_offsets_short", "dia", setting("offsets", lambda o: o[:-1]), ValueError,
     "W's data must hold one row per offset"),
    ("not_square", "csr", None, ValueError, "W must be a square n x n matrix, not of shape (4, 5)"),
    ("complex", "csc", None, TypeError, "W must hold real numbers, not complex128"),
]
UNMADE = {"not_square": np.hstack([BASE, np.ones((N, 1))]), "complex": BASE * 1j}


def nan_vector(flavour=None):
    return np.array([1.0, np.nan, 2.0, np.nan])


# (name, factors by flavour, error, fragment): W is valid, d is not.
D_CASES = [
    ("sparse_d_index_out", lambda flavour: corrupted_column(flavour), ValueError, "d's indices must lie in 0 .. 0"),
    ("sparse_d_not_a_vector", lambda flavour: made("csr", flavour, BASE[:, :2]), ValueError,
     "d must have one factor per node, as an (n, 1) or (1, n) matrix with n = 4, not of shape (4, 2)"),
    ("sparse_d_with_nan", lambda flavour: made("coo", flavour, nan_vector(flavour)[None, :]), ValueError,
     "d must hold no NaN, but d[1] is NaN (2 NaN in all)"),
    ("dense_d_with_nan", nan_vector, ValueError, "d must hold no NaN, but d[1] is NaN (2 NaN in all)"),
]


def corrupted_column(flavour):
    d = made("csr", flavour, np.ones((N, 1)))
    d.indices[2] = 1
    return d


CASES = {case[0]: case for case in W_CASES + D_CASES}

LARGEST = 2**31 - 1  # the largest n the library takes


def star(leaves):
    """Node 0 joined to every other: every two nodes share node 0, so the
    similarity stores (leaves + 1) * leaves entries."""
    W = sp.lil_array((leaves + 1, leaves + 1))
    W[0, 1:] = 1.0
    W[1:, 0] = 1.0
    return W


def every(functions, *arguments, **keywords):
    return [(function, arguments, keywords) for function in functions]


# (name, calls, error, message, memory): each call is (function, arguments,
# keywords), refused with error and message (with {function} the function
# called) and its arguments left as they were; with memory, the child may
# take only that many bytes more than it holds when it starts the calls.
LARGEST_VIEW = f"{{function}}: {LARGEST**2} entries of the result need {LARGEST**2 * 8} bytes, more than can be " \
               f"allocated"
CALL_CASES = {case[0]: case for case in [
    ("min_weight_past_a_double", lambda flavour: every(["chua_like_norm"], made("csc", flavour), min_weight=10**400)
     + every(["chua_like_norm"], BASE, min_weight=10**400), ValueError,
     "{function}: min_weight must be a number a double can hold, not an integer of 401 digits (+inf keeps no pair)",
     None),
    ("view_past_any_memory", lambda flavour: every(["chua_like_norm", "lapl_factors", "norm_2_factors"],
                                                   np.broadcast_to(np.int8(1), (LARGEST, LARGEST))), MemoryError,
     LARGEST_VIEW, None),
    ("factors_past_the_memory_given", lambda flavour: every(["norm_2", "norm_lapl_graph"],
                                                            np.broadcast_to(np.int8(1), (LARGEST, LARGEST)),
                                                            np.broadcast_to(1.0, (LARGEST,))), MemoryError,
     f"{{function}}: {LARGEST} entries of the factors need {LARGEST * 8} bytes, more than can be allocated", 2**28),
    ("column_starts_past_the_memory_given", lambda flavour: every(
        W_FUNCTIONS[:1] + W_FUNCTIONS[3:], made("coo", flavour, (LARGEST, LARGEST)))
     + every(D_FUNCTIONS, made("coo", flavour, (LARGEST, LARGEST)), np.broadcast_to(1.0, (LARGEST,))), MemoryError,
     f"{{function}}: {LARGEST + 1} entries of the column starts need {(LARGEST + 1) * 8} bytes, more than can be "
     f"allocated", 2**28),
    ("knn_graph_past_the_memory_given", lambda flavour: every(["knn_graph"], np.array([[0, 1]]), n=LARGEST),
     MemoryError, f"{{function}}: {LARGEST + 1} entries of the column starts need {(LARGEST + 1) * 4} bytes, more "
     f"than can be allocated", 2**28),
    ("similarity_past_the_memory_given", lambda flavour: every(["chua_like_norm"], star(4000)), MemoryError,
     "{function}: 16004000 entries of the result need 192048000 bytes, more than can be allocated", 2**27),
]}


def snapshot(*objects):
    """The bytes of everything the objects hold (a DOK matrix is also a
    dict, whose items pickle itself would check against its shape; a view
    of one value repeated, as numpy.broadcast_to makes, is that value)."""
    return pickle.dumps([(vars(held), list(dict.items(held)) if isinstance(held, dict) else None)
                         if sp.issparse(held) else one_value(held) for held in objects])


def one_value(held):
    if isinstance(held, np.ndarray) and held.size and not any(held.strides):
        return held.shape, held.dtype.str, held.flat[0].tobytes()
    return held


def run(name):
    """Runs one case, printing a JSON line per function and flavour."""
    import quorvel

    if name in CALL_CASES:
        return run_calls(quorvel, *CALL_CASES[name][1:])
    for flavour in ["matrix", "array"]:
        case = CASES[name]
        if name in UNMADE:
            calls, W, d = W_FUNCTIONS, made(case[1], flavour, UNMADE[name]), np.ones(N)
        elif len(case) == 5:
            calls, W, d = W_FUNCTIONS, made(case[1], flavour), np.ones(N)
            case[2](W)
        else:
            calls, W, d = D_FUNCTIONS, made("csc", flavour), case[1](flavour)
        for function in calls:
            before = snapshot(W, d)
            arguments = (W,) if function in ("chua_like_norm", "lapl_factors", "norm_2_factors") else (W, d)
            outcome = {"flavour": flavour, "function": function, "error": None, "message": None}
            try:
                getattr(quorvel, function)(*arguments)
            except Exception as error:  # noqa: BLE001 - what is raised is what the test checks
                outcome.update(error=type(error).__name__, message=str(error))
            outcome["unchanged"] = snapshot(W, d) == before
            print(json.dumps(outcome), flush=True)


def run_calls(quorvel, calls, error, message, memory):
    """Runs each call of a CALL_CASES row, printing a JSON line per call."""
    import resource

    for flavour in ["matrix", "array"]:
        for function, arguments, keywords in calls(flavour):
            before = snapshot(*arguments)
            if memory:
                size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
                resource.setrlimit(resource.RLIMIT_AS, (size + memory, resource.RLIM_INFINITY))
            outcome = {"flavour": flavour, "function": function, "error": None, "message": None}
            try:
                getattr(quorvel, function)(*arguments, **keywords)
            except Exception as raised:  # noqa: BLE001 - what is raised is what the test checks
                outcome.update(error=type(raised).__name__, message=str(raised))
            finally:
                resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            outcome["unchanged"] = snapshot(*arguments) == before
            print(json.dumps(outcome), flush=True)


if __name__ == "__main__":
    run(sys.argv[1])
