"""Malformed sparse input: a table of cases, each a corrupt scipy.sparse
matrix (or factor vector) as a user could hand it over, with the error and
the message fragment every public function must refuse it with.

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


def snapshot(*objects):
    """The bytes of everything the objects hold (a DOK matrix is also a
    dict, whose items pickle itself would check against its shape)."""
    return pickle.dumps([(vars(held), list(dict.items(held)) if isinstance(held, dict) else None)
                         if sp.issparse(held) else held for held in objects])


def run(name):
    """Runs one case, printing a JSON line per function and flavour."""
    import quorvel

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


if __name__ == "__main__":
    run(sys.argv[1])
