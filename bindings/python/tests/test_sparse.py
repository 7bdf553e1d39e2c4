"""scipy.sparse input against the dense route on the densified matrix, bit
for bit; the stored structure, the flavours, pruning and forms, threads,
progress, malformed input, networkx graphs, and the companion library's
loading."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import malformed
import quorvel
from checks import peak_allocation, same_bits
from quorvel import _companion, _selection, _sparse, _threads
from quorvel._platform import MODULE_FILE, SPARSE_FILE

sp = pytest.importorskip("scipy.sparse")


def random_dense(n, density, seed, symmetric=False):
    random = np.random.default_rng(seed)
    W = np.where(random.random((n, n)) < density, random.choice([1.0, 0.5, 2.0, 3.0], (n, n)), 0.0)
    return np.maximum(W, W.T) if symmetric else W


def hubs():
    W = random_dense(60, 0.05, 1, symmetric=True)
    W[0, :] = W[:, 0] = 1.0
    W[:, 17] = 2.0
    return W


def isolated():
    W = random_dense(40, 0.1, 3, symmetric=True)
    W[[5, 6, 39], :] = W[:, [5, 6, 39]] = 0.0
    return W


def full_row():
    W = random_dense(30, 0.1, 4)
    W[3, :] = 1.0
    return W


def full_column():
    W = random_dense(30, 0.1, 5)
    W[:, 3] = 1.0
    return W


def triplets(n, seed, values, count):
    """A COO matrix of `count` entries drawn from `values`, positions drawn
    at random, so some repeat."""
    random = np.random.default_rng(seed)
    return sp.coo_array((random.choice(values, count), (random.integers(0, n, count), random.integers(0, n, count))),
                        shape=(n, n))


SPECIAL = np.array([1.0, 0.5, np.inf, 5e-324, 0.0, -0.0, -1.0, np.nan, -np.inf])


def unsorted(W):
    """W in CSC with each column's rows in decreasing order."""
    csc = sp.csc_array(W)
    order = np.concatenate([np.arange(a, b)[::-1] for a, b in zip(csc.indptr[:-1], csc.indptr[1:])])
    return sp.csc_array((csc.data[order], csc.indices[order], csc.indptr), shape=W.shape)


def repeated_in_columns():
    """CSC holding each entry of a graph three times in its column, in storage
    orders that differ, with parts that sum to it exactly (or to 0, -0.0)."""
    W = random_dense(25, 0.2, 8)
    W[2, 3] = W[4, 3] = W[3, 4] = 0.0
    coo = sp.coo_array(W)
    extra = [(2, 3, -1.0), (2, 3, 1.0), (4, 3, -0.0), (3, 4, 2.0), (3, 4, -0.5), (3, 4, -1.5), (0, 1, np.nan)]
    rows = np.concatenate([coo.row, coo.row, coo.row, [r for r, _, _ in extra]])
    cols = np.concatenate([coo.col, coo.col, coo.col, [c for _, c, _ in extra]])
    data = np.concatenate([coo.data * 2, -coo.data / 2, -coo.data / 2, [v for _, _, v in extra]])
    order = np.lexsort((np.random.default_rng(9).random(len(rows)), cols))  # columns in order, rows shuffled
    indptr = np.searchsorted(cols[order], np.arange(26))
    return sp.csc_array((data[order], rows[order], indptr), shape=(25, 25))


# Graphs of every shape that matters, as scipy.sparse objects of several
# kinds: each is compared with the dense route on its toarray().
GRAPHS = [
    ("hubs", sp.csc_array(hubs())),
    ("asymmetric", sp.csr_array(random_dense(50, 0.08, 2))),
    ("isolated_nodes", sp.csc_matrix(isolated())),
    ("full_row", sp.coo_array(full_row())),
    ("full_column", sp.csr_matrix(full_column())),
    ("empty", sp.csc_array((7, 7))),
    ("no_nodes", sp.csc_array((0, 0))),
    ("all_positive", sp.csc_array(np.random.default_rng(6).uniform(0.5, 2.0, (9, 9)))),
    ("one_node", sp.csc_array(np.array([[3.0]]))),
    ("two_nodes", sp.csc_array(np.array([[0.0, 1.0], [0.0, 0.0]]))),
    ("special_values", triplets(40, 10, SPECIAL, 300).tocsc()),
    ("coo_duplicates", triplets(30, 11, np.array([1.0, -1.0, 0.5, -0.5, 2.0, 0.0, -0.0]), 400)),
    ("csc_duplicates", repeated_in_columns()),
    ("unsorted_rows", unsorted(random_dense(40, 0.15, 12))),
    ("bool", sp.csc_array(random_dense(30, 0.1, 13) > 0)),
    ("int8_wrapping_duplicates", sp.csc_array((np.array([1, 100, 100, 100, 3, -3], dtype=np.int8),
                                               np.array([2, 0, 0, 2, 1, 1]), np.array([0, 1, 4, 6])), shape=(3, 3))),
    ("uint16_lil", sp.lil_array(random_dense(20, 0.2, 14).astype(np.uint16))),
]
IDS = [name for name, _ in GRAPHS]


def snapshot(S):
    """Everything of S that a call must leave as it was."""
    return S.format, [np.array(a, copy=True) for a in _arrays_of(S)]


def _arrays_of(S):
    if S.format in ("csc", "csr", "bsr"):
        return [S.data, S.indices, S.indptr]
    if S.format == "coo":
        return [S.data, S.row, S.col]
    return [S.toarray()]


def unchanged(S, then):
    format, arrays = then
    return S.format == format and all(a.dtype == b.dtype and np.array_equal(a.view(np.uint8), b.view(np.uint8))
                                      for a, b in zip(_arrays_of(S), arrays))


def canonical_csc(S):
    """S in CSC with each position once, its repeats added the obvious way:
    one after another in storage order, in S's own dtype."""
    coo = S.tocoo()
    sums = {}
    for row, column, value in zip(coo.row, coo.col, coo.data):
        sums[column, row] = sums[column, row] + value if (column, row) in sums else value
    positions = sorted(sums)
    rows = np.array([row for _, row in positions], dtype=np.int32)
    indptr = np.searchsorted(np.array([column for column, _ in positions], dtype=np.int64), np.arange(S.shape[1] + 1))
    return sp.csc_array((np.array([sums[p] for p in positions], dtype=S.dtype), rows, indptr), shape=S.shape)


def cancelling(dtype, seed):
    """Triplets in storage order whose repeats, added in that order, cancel
    or not as the order decides: at several positions 1e16, 1.0 and -1e16
    (0.0), or 1e16, -1e16 and 1.0 (1.0), among columns of some twenty
    entries each, so that a sort of each column's rows (which scipy's
    sum_duplicates does, unstably) reorders them."""
    random = np.random.default_rng(seed)
    n = 30
    dense = np.where(random.random((n, n)) < 0.6, random.choice([1.0, 2.0, 0.5], (n, n)), 0.0)
    row, col = np.nonzero(dense)
    data = [dense[row, col]]
    rows, cols = [row], [col]
    for i, (r, c) in enumerate(random.integers(0, n, (12, 2))):
        triple = [1e16, 1.0, -1e16] if i % 3 else [1e16, -1e16, 1.0]
        rows.append(np.full(3, r)), cols.append(np.full(3, c)), data.append(triple)
    row, col, data = np.concatenate(rows), np.concatenate(cols), np.concatenate(data)
    order = random.permutation(len(row))  # the triples' own entries keep their order below
    for r, c in zip(row[-36:], col[-36:]):
        at = np.flatnonzero((row[order] == r) & (col[order] == c))
        order[at] = np.sort(order[at])
    return row[order], col[order], (data[order].astype(dtype) if dtype != "int" else
                                    (data[order] * 1e-8).astype(np.int64)), n


def stored_as(kind, row, col, data, n):
    """The triplets as a matrix of the given kind, each position's repeats
    in the same storage order (DOK and LIL hold each position once: their
    sum, in storage order)."""
    if kind == "coo":
        return sp.coo_array((data, (row, col)), shape=(n, n))
    if kind in ("dok", "lil"):
        summed = canonical_csc(stored_as("coo", row, col, data, n)).tocoo()
        D = sp.dok_array((n, n), dtype=data.dtype)
        dict.update(D, {(r, c): v for r, c, v in zip(summed.row, summed.col, summed.data)})
        return D if kind == "dok" else sp.lil_array(D)
    major, minor = (col, row) if kind == "csc" else (row, col)
    order = np.argsort(major, kind="stable")
    indptr = np.searchsorted(major[order], np.arange(n + 1))
    return getattr(sp, f"{kind}_array")((data[order], minor[order], indptr), shape=(n, n))


def densified(S):
    """S.toarray(), and where scipy cannot (float16) the same loop by hand."""
    if S.dtype != np.float16:
        return S.toarray()
    coo, dense = S.tocoo(), np.zeros(S.shape, dtype=S.dtype)
    for row, column, value in zip(coo.row, coo.col, coo.data):
        dense[row, column] += value
    return dense


STORAGE_ORDER = ([(kind, dtype) for kind in ["coo", "csc", "csr", "lil", "dok"] for dtype in [np.float64, np.float32, "int"]]
                 + [(kind, np.float16) for kind in ["coo", "csr", "csc"]] + [("coo", np.longdouble)])


@pytest.mark.parametrize("kind, dtype", STORAGE_ORDER, ids=[f"{k}_{np.dtype(d).name if d != 'int' else d}"
                                                            for k, d in STORAGE_ORDER])
def test_repeats_add_up_in_storage_order_as_densifying_adds_them(kind, dtype):
    for seed in range(4):
        S = stored_as(kind, *cancelling(dtype, seed))
        dense = densified(S)
        with np.errstate(over="ignore"):
            dense64 = dense.astype(np.float64)
        assert same_bits(quorvel.chua_like_norm(S).toarray(), quorvel.chua_like_norm(dense64))
        d = np.random.default_rng(seed).choice([2.0, -0.5, 3.0, 1 / 3], S.shape[0])
        for routine, both in [(quorvel.norm_2, False), (quorvel.norm_lapl_graph, True)]:
            R = routine(S, d)
            C, expected = stored_expectation(S, d, both, routine(dense64, d))
            assert np.array_equal(R.indptr, C.indptr) and np.array_equal(R.indices, C.indices)
            assert same_bits(R.data, expected)
        for helper in [quorvel.lapl_factors, quorvel.norm_2_factors]:
            with np.errstate(divide="ignore", invalid="ignore"):
                assert same_bits(helper(S), helper(dense64))


@pytest.mark.parametrize("name, S", GRAPHS, ids=IDS)
def test_the_similarity_is_the_dense_one_without_its_zeros(name, S):
    before = snapshot(S)
    R = quorvel.chua_like_norm(S)
    dense = quorvel.chua_like_norm(S.toarray())
    assert unchanged(S, before)
    assert R.format == "csc" and R.shape == S.shape and R.dtype == np.float64
    assert R.has_sorted_indices and all(np.all(np.diff(R.indices[a:b]) > 0)
                                        for a, b in zip(R.indptr[:-1], R.indptr[1:]))
    columns = np.repeat(np.arange(R.shape[1]), np.diff(R.indptr))
    assert not np.any(R.indices == columns)  # no diagonal
    assert np.all(R.data != 0) and R.nnz == np.count_nonzero(dense)  # no zero stored, every nonzero stored
    assert same_bits(R.data, dense[R.indices, columns])
    assert same_bits(R.toarray(), dense)


def stored_expectation(S, d, both, dense):
    """What each stored entry of the canonical copy must become: the dense
    result there, but a stored -0.0 (which densifies to +0.0) scaled itself."""
    C = canonical_csc(S)
    values = C.data.astype(np.float64)
    rows, columns = C.indices, np.repeat(np.arange(C.shape[1]), np.diff(C.indptr))
    with np.errstate(invalid="ignore"):
        own = values * d[rows] * d[columns] if both else values * d[rows]
    negative_zero = (values == 0) & np.signbit(values)
    return C, np.where(negative_zero, own, dense[rows, columns])


@pytest.mark.parametrize("name, S", GRAPHS, ids=IDS)
def test_the_scalings_change_only_stored_entries_as_the_dense_route_does(name, S):
    n = S.shape[0]
    d = np.random.default_rng(n).choice([2.0, -0.5, 0.0, 3.0, np.inf, -np.inf, 1 / 3], n)
    before = snapshot(S)
    for routine, both in [(quorvel.norm_2, False), (quorvel.norm_lapl_graph, True)]:
        R = routine(S, d)
        C, expected = stored_expectation(S, d, both, routine(S.toarray(), d))
        assert R.format == "csc" and R.dtype == np.float64
        assert np.array_equal(R.indptr, C.indptr) and np.array_equal(R.indices, C.indices)  # zeros stay stored
        assert same_bits(R.data, expected)
    assert unchanged(S, before)


@pytest.mark.parametrize("name, S", GRAPHS, ids=IDS)
def test_degree_factors_are_those_of_the_densified_matrix(name, S):
    for helper in [quorvel.lapl_factors, quorvel.norm_2_factors]:
        with np.errstate(invalid="ignore"):
            assert same_bits(helper(S), helper(S.toarray()))


def test_dense_row_sums_add_in_column_order_whatever_the_layout():
    random = np.random.default_rng(15)
    W = random.normal(size=(300, 300)) * 10.0 ** random.integers(-12, 12, (300, 300))
    expected = np.zeros(300)
    for column in W.T:
        expected += column
    for layout in [W, np.asfortranarray(W), W.astype(">f8")]:
        assert same_bits(quorvel.norm_2_factors(layout), 1 / expected)
    assert same_bits(quorvel.norm_2_factors(sp.csr_array(W)), 1 / expected)


def test_a_stored_negative_zero_stays_stored_with_its_sign():
    S = sp.csc_array((np.array([-0.0, 0.0, 2.0]), np.array([0, 1, 0]), np.array([0, 2, 3])), shape=(2, 2))
    rows, columns = S.indices, np.array([0, 0, 1])
    for d in [np.array([1.0, 1.0]), np.array([-1.0, 1.0]), np.array([1.0, -1.0])]:
        for routine, expected in [(quorvel.norm_2, S.data * d[rows]),
                                  (quorvel.norm_lapl_graph, S.data * d[rows] * d[columns])]:
            R = routine(S, d)
            assert R.nnz == 3 and same_bits(R.data, expected), routine.__name__
    assert np.signbit(quorvel.norm_2(S, [1.0, 1.0]).data[0])


KINDS = [(kind, flavour) for kind in ["csc", "csr", "coo", "lil", "dok", "bsr", "dia"] for flavour in ["array", "matrix"]]


@pytest.mark.parametrize("kind, flavour", KINDS, ids=[f"{k}_{f}" for k, f in KINDS])
def test_every_kind_gives_csc_of_its_own_flavour(kind, flavour):
    W = hubs()
    S = getattr(sp, f"{kind}_{flavour}")(W)
    made = sp.csc_array if flavour == "array" else sp.csc_matrix
    d = quorvel.lapl_factors(S)
    for result, dense in [(quorvel.chua_like_norm(S), quorvel.chua_like_norm(W)),
                          (quorvel.norm_lapl_graph(S, d), quorvel.norm_lapl_graph(W, d)),
                          (quorvel.norm_2(S, d), quorvel.norm_2(W, d))]:
        assert type(result) is made
        assert same_bits(result.toarray(), dense)


def test_any_number_of_threads_gives_the_same_bits():
    W = random_dense(700, 0.01, 16)
    W[:, 9] = W[11, :] = 1.0  # hubs that make the ranges' work uneven
    S = sp.csc_array(W)
    d = quorvel.lapl_factors(S)
    one = [quorvel.chua_like_norm(S), quorvel.norm_lapl_graph(S, d), quorvel.norm_2(S, d)]
    for n_jobs in [2, 3, -1, 64]:
        many = [quorvel.chua_like_norm(S, n_jobs=n_jobs), quorvel.norm_lapl_graph(S, d, n_jobs=n_jobs),
                quorvel.norm_2(S, d, n_jobs=n_jobs)]
        for a, b in zip(one, many):
            assert np.array_equal(a.indptr, b.indptr) and np.array_equal(a.indices, b.indices)
            assert same_bits(a.data, b.data)


def test_the_result_is_built_around_the_arrays_the_library_filled():
    column_start = np.array([0, 1, 2], dtype=np.int64)
    rows, values = np.array([1, 0], dtype=np.int32), np.array([0.25, 0.25])
    R = _sparse.result(sp.csc_array((2, 2)), 2, column_start, rows, values)
    assert R.indices.dtype == R.indptr.dtype == np.int32
    assert np.shares_memory(R.indices, rows) and np.shares_memory(R.data, values)


def test_a_result_past_int32_entries_has_its_int64_rows_made_before_the_fill(monkeypatch):
    S = sp.csc_array(np.ones((4, 4)))
    small = quorvel.chua_like_norm(S)
    made = []

    def counted(total, wide, caller):
        made.append((total, wide))
        return real(total, wide, caller)

    real = _companion._result_arrays
    monkeypatch.setattr(_companion, "_result_arrays", counted)
    for module in [_companion, _sparse._sparse_checks]:
        monkeypatch.setattr(module, "INT32_MAX", 5)  # 12 entries are then past it
    R = quorvel.chua_like_norm(S)  # scipy itself narrows indices that fit to int32
    assert made == [(12, True)] and np.array_equal(R.indices, small.indices) and same_bits(R.data, small.data)
    refused("chua_like_norm", lambda: real(2**62, True, "chua_like_norm"), MemoryError,
            f"{2**62} entries of the result need {2**62 * 20} bytes, more than can be allocated")


def test_the_similarity_allocates_its_result_once():
    S = sp.csc_array(random_dense(3000, 0.004, 17))
    entries = quorvel.chua_like_norm(S).nnz
    # 4 + 8 bytes per entry and a few vectors of n; a copy of the arrays
    # would double it.
    assert peak_allocation(lambda: quorvel.chua_like_norm(S)) < 12 * entries * 1.1 + 64 * 3000


def csc_of_columns(sizes, seed):
    """A float64 CSC graph, column p holding sizes[p] random rows (int32
    indices), as the library reads it."""
    random = np.random.default_rng(seed)
    n = len(sizes)
    rows = [np.sort(random.choice(n, size, replace=False)) for size in sizes]
    return sp.csc_array((np.ones(sum(sizes)), np.concatenate(rows).astype(np.int32),
                         np.concatenate([[0], np.cumsum(sizes)])), shape=(n, n))


# (name, W): graphs read where they lie, with columns alike and not, each
# holding 24 entries a node on average.
READ_WHERE_THEY_LIE = [
    ("columns_alike", csc_of_columns([24] * 20000, 5)),
    ("columns_uneven", csc_of_columns(np.random.default_rng(6).integers(16, 33, 20000), 7)),
]


@pytest.mark.parametrize("name, W", READ_WHERE_THEY_LIE, ids=[graph[0] for graph in READ_WHERE_THEY_LIE])
def test_a_pruned_similarity_holds_nothing_an_edge_beside_its_result(name, W):
    # Random neighbourhoods seldom share 3: the result is small, and the
    # host must hold no more than a few vectors of n beside it (a copy of
    # the rows, even as a passing scratch, would take 4 to 8 bytes an edge).
    S = quorvel.chua_like_norm(W, min_shared=3)
    result = S.data.nbytes + S.indices.nbytes + S.indptr.nbytes
    assert peak_allocation(lambda: quorvel.chua_like_norm(W, min_shared=3)) < 1.1 * result + 64 * W.shape[0]


good = sp.csc_array(np.array([[0.0, 1.0, 2.0], [1.0, 0.0, 0.0], [2.0, 0.0, 0.0]]))

# (name, W, d, keywords, error, message); d None: the similarity is called too.
REFUSED = [
    ("not_square", sp.csr_array(np.ones((2, 3))), None, {}, ValueError, "W must be a square n x n matrix"),
    ("complex", sp.csc_array(np.eye(3) * 1j), None, {}, TypeError, "W must hold real numbers, not complex128"),
    ("out", good, None, {"out": np.zeros((3, 3), order="F")}, TypeError, "out= is for a dense W"),
    ("no_threads", good, None, {"n_jobs": 0}, ValueError, "n_jobs must be"),
    ("threads_as_text", good, None, {"n_jobs": "2"}, ValueError, "n_jobs must be"),
    ("threads_as_bool", good, None, {"n_jobs": True}, ValueError, "n_jobs must be"),
    ("short_factors", good, [1.0, 2.0], {}, ValueError, "one factor per node"),
]


@pytest.mark.parametrize("name, W, d, keywords, error, says", REFUSED, ids=[case[0] for case in REFUSED])
def test_refused_before_the_library_is_called(name, W, d, keywords, error, says):
    before = snapshot(W)
    factors = d if d is not None else [1, 1, 1]
    calls = [("norm_2", lambda: quorvel.norm_2(W, factors, **keywords)),
             ("norm_lapl_graph", lambda: quorvel.norm_lapl_graph(W, factors, **keywords))]
    if d is None:
        calls.append(("chua_like_norm", lambda: quorvel.chua_like_norm(W, **keywords)))
    for function, call in calls:
        refused(function, call, error, says)
    assert unchanged(W, before)


def refused(function, call, error, says):
    """call() raises error with a message that starts with the function's
    name and holds says."""
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(f"{function}: ") and says in str(raised.value), str(raised.value)


def child_environment():
    """The environment of a child process that loads the module this one
    uses and imports the test files."""
    environment = dict(os.environ, QUORVEL_LIBRARY=quorvel.library().path)
    paths = [os.path.dirname(malformed.__file__), os.path.dirname(os.path.dirname(quorvel.__file__))]
    environment["PYTHONPATH"] = os.pathsep.join(paths + [environment.get("PYTHONPATH", "")])
    return environment


@pytest.mark.parametrize("name", list(malformed.CASES))
def test_malformed_input_is_refused_and_left_alone_in_a_child_process(name):
    *_, error, says = malformed.CASES[name]
    output = subprocess.run([sys.executable, malformed.__file__, name], capture_output=True, text=True,
                            env=child_environment(), timeout=120)
    assert output.returncode == 0, output.stderr  # a crash, or an error the child did not catch
    outcomes = [json.loads(line) for line in output.stdout.splitlines()]
    functions = malformed.D_FUNCTIONS if name in dict.fromkeys(case[0] for case in malformed.D_CASES) \
        else malformed.W_FUNCTIONS
    assert [(o["flavour"], o["function"]) for o in outcomes] == [(flavour, function) for flavour in
                                                                 ["matrix", "array"] for function in functions]
    for outcome in outcomes:
        assert outcome["error"] == error.__name__, outcome
        assert outcome["message"].startswith(f"{outcome['function']}: ") and says in outcome["message"], outcome
        assert outcome["unchanged"], outcome


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="limits memory as Linux does")
@pytest.mark.parametrize("name", list(malformed.CALL_CASES))
def test_other_faults_are_refused_by_name_and_left_alone_in_a_child_process(name):
    _, calls, error, message, _ = malformed.CALL_CASES[name]
    output = subprocess.run([sys.executable, malformed.__file__, name], capture_output=True, text=True,
                            env=child_environment(), timeout=120)
    assert output.returncode == 0, output.stderr
    outcomes = [json.loads(line) for line in output.stdout.splitlines()]
    assert [(o["flavour"], o["function"]) for o in outcomes] == [
        (flavour, function) for flavour in ["matrix", "array"] for function, *_ in calls(flavour)]
    for outcome in outcomes:
        assert (outcome["error"], outcome["message"]) == (error.__name__, message.format(**outcome)), outcome
        assert outcome["unchanged"], outcome


def rebuilt(S, **arrays):
    """S (CSC) with some of its arrays replaced, as a user could set them."""
    S = S.copy()
    for name, value in arrays.items():
        setattr(S, name, value(getattr(S, name)))
    return S


def dia_with_far_diagonal():
    """A DIA matrix with a diagonal offset far outside it, which a narrowing
    to 32 bits would wrap round to offset 1."""
    D = sp.dia_array(hubs()[:8, :8])
    D.offsets = np.append(D.offsets.astype(np.int64), 2**32 + 1)
    D.data = np.vstack([D.data, np.full(D.data.shape[1], 7.0)])
    return D, hubs()[:8, :8]


def mixed_integer_keys():
    """A DOK whose keys mix numpy's int64 and uint64 (numpy would make
    float64 of the two together), and a LIL whose column lists do."""
    D = sp.dok_array((8, 8))
    dense = hubs()[:8, :8]
    for k, (row, column) in enumerate(zip(*np.nonzero(dense))):
        dict.__setitem__(D, (np.int64(row), np.uint64(column)) if k % 2 else (np.uint64(row), int(column)),
                         dense[row, column])
    L = sp.lil_array(dense)
    L.rows[0] = [np.uint64(c) if k % 2 else np.int64(c) for k, c in enumerate(L.rows[0])]
    return D, L, dense


# Unusual but sound structures: each is read as its dense equivalent.
canonical_hubs = sp.csc_array(hubs())
ACCEPTED = [
    ("unsigned_indices", rebuilt(canonical_hubs, indices=lambda i: i.astype(np.uint32),
                                 indptr=lambda p: p.astype(np.uint64)), hubs()),
    ("int64_pointers_int32_indices", rebuilt(canonical_hubs, indptr=lambda p: p.astype(np.int64)), hubs()),
    ("big_endian_indices", rebuilt(canonical_hubs, indices=lambda i: i.astype(">i4")), hubs()),
    ("strided_indices", rebuilt(canonical_hubs, indices=lambda i: np.repeat(i, 2)[::2]), hubs()),
    ("diagonals_outside", *dia_with_far_diagonal()),
    ("dok_keys_of_mixed_integer_types", *mixed_integer_keys()[::2]),
    ("lil_columns_of_mixed_integer_types", *mixed_integer_keys()[1:]),
    ("last_index_n_minus_1", sp.coo_array((np.ones(2), (np.array([59, 0]), np.array([0, 59]))), shape=(60, 60)),
     np.eye(60)[::-1] * np.isin(np.arange(60), [0, 59])[:, None]),
]


@pytest.mark.parametrize("name, S, W", ACCEPTED, ids=[case[0] for case in ACCEPTED])
def test_sound_structures_are_read_as_their_dense_matrix(name, S, W):
    d = quorvel.lapl_factors(W)
    assert same_bits(quorvel.chua_like_norm(S).toarray(), quorvel.chua_like_norm(W))
    assert same_bits(quorvel.norm_lapl_graph(S, d).toarray(), quorvel.norm_lapl_graph(W, d))
    assert same_bits(quorvel.norm_2_factors(S), quorvel.norm_2_factors(W))


@pytest.mark.parametrize("name, S", GRAPHS, ids=IDS)
def test_pruning_keeps_exactly_the_weights_from_min_weight_up(name, S):
    full = quorvel.chua_like_norm(S)
    for min_weight in [0, 1 / 15, 0.25, 0.64, 1.0, np.inf, np.float32(0.5)]:
        pruned = quorvel.chua_like_norm(S, min_weight=min_weight)
        kept = full.copy()
        kept.data[kept.data < min_weight] = 0
        kept.eliminate_zeros()
        assert type(pruned) is type(full)
        assert np.array_equal(pruned.indptr, kept.indptr) and np.array_equal(pruned.indices, kept.indices)
        assert same_bits(pruned.data, kept.data)


@pytest.mark.parametrize("name, S", GRAPHS, ids=IDS)
def test_the_upper_form_is_the_strict_upper_triangle_of_the_full_one(name, S):
    full = quorvel.chua_like_norm(S)
    for min_weight in [0.0, 0.25]:
        upper = quorvel.chua_like_norm(S, form="upper", min_weight=min_weight, n_jobs=2)
        expected = sp.triu(quorvel.chua_like_norm(S, min_weight=min_weight), k=1, format="csc")
        assert type(upper) is type(full) and upper.shape == full.shape and upper.dtype == np.float64
        assert np.array_equal(upper.indptr, expected.indptr) and np.array_equal(upper.indices, expected.indices)
        assert same_bits(upper.data, expected.data)


SIMILARITY_REFUSED = [
    ("negative_min_weight", {"min_weight": -0.1}, ValueError, "min_weight must be 0 or more, not -0.1"),
    ("nan_min_weight", {"min_weight": np.nan}, ValueError, "min_weight must be 0 or more, not nan"),
    ("text_min_weight", {"min_weight": "0.1"}, TypeError, "min_weight must be a real number, not str"),
    ("bool_min_weight", {"min_weight": True}, TypeError, "min_weight must be a real number, not bool"),
    ("array_min_weight", {"min_weight": np.array([0.1])}, TypeError, "min_weight must be a real number"),
    ("lower_form", {"form": "lower"}, ValueError, "form must be 'full' or 'upper', not 'lower'"),
    ("form_as_number", {"form": 1}, ValueError, "form must be 'full' or 'upper', not 1"),
]


@pytest.mark.parametrize("name, keywords, error, says", SIMILARITY_REFUSED,
                         ids=[case[0] for case in SIMILARITY_REFUSED])
def test_pruning_and_form_are_checked_for_sparse_and_dense_input(name, keywords, error, says):
    for W in [good, good.toarray()]:
        refused("chua_like_norm", lambda: quorvel.chua_like_norm(W, **keywords), error, says)


# (n_jobs, cores, columns, threads)
JOBS = [(None, 4, 100, 1), (1, 4, 100, 1), (3, 4, 100, 3), (-1, 4, 100, 4), (-2, 4, 100, 3), (-4, 4, 100, 1),
        (-9, 4, 100, 1), (10**7, 4, 100, 4), (2**40, 4, 100, 4), (np.int64(2), 4, 100, 2), (-1, 64, 5, 5),
        (10**7, 64, 3, 3), (4, 64, 0, 1)]


@pytest.mark.parametrize("n_jobs, cores, columns, threads", JOBS)
def test_n_jobs_is_read_as_joblib_reads_it_and_capped(monkeypatch, n_jobs, cores, columns, threads):
    monkeypatch.setattr(_threads, "cores", lambda: cores)
    assert _threads.threads(n_jobs, columns, "norm_2") == threads


def test_no_more_threads_start_than_columns_or_cores(monkeypatch):
    started = []

    class CountedPool(_companion.ThreadPoolExecutor):
        def __init__(self, workers):
            started.append(workers)
            super().__init__(workers)

    monkeypatch.setattr(_companion, "ThreadPoolExecutor", CountedPool)
    monkeypatch.setattr(_threads, "cores", lambda: 1000)
    S = sp.csc_array(hubs()[:5, :5])
    d = np.ones(5)
    for call in [lambda: quorvel.chua_like_norm(S, n_jobs=10**7), lambda: quorvel.norm_2(S, d, n_jobs=2**40),
                 lambda: quorvel.norm_lapl_graph(S, d, n_jobs=-1)]:
        call()
    assert started and max(started) <= 5
    monkeypatch.setattr(_threads, "cores", lambda: 2)
    started.clear()
    quorvel.chua_like_norm(sp.csc_array(hubs()), n_jobs=10**7)
    assert started and max(started) <= 2


@pytest.mark.parametrize("shape", ["column", "row"])
def test_sparse_factors_of_shape_n_by_1_or_1_by_n_are_their_values(shape):
    W = hubs()
    d = quorvel.lapl_factors(W)
    d[::3] = 0.0  # unstored, in the sparse vector
    for kind in ["csr_matrix", "csc_array", "coo_array"]:
        vector = getattr(sp, kind)(d[:, None] if shape == "column" else d[None, :])
        for routine in [quorvel.norm_2, quorvel.norm_lapl_graph]:
            assert same_bits(routine(sp.csc_array(W), vector).toarray(), routine(W, d))
            assert same_bits(routine(W, vector), routine(W, d))


def test_no_nodes_take_sparse_factors_of_shape_0_by_1_or_1_by_0():
    for W in [sp.csc_array((0, 0)), np.zeros((0, 0))]:
        for d in [sp.csc_array((0, 1)), sp.coo_matrix((1, 0))]:
            for routine in [quorvel.norm_2, quorvel.norm_lapl_graph]:
                assert routine(W, d).shape == (0, 0)


def test_progress_shows_the_columns_done_on_stderr(capfd):
    S = sp.csc_array(random_dense(400, 0.02, 18))
    d = quorvel.lapl_factors(S)
    calls = [("chua_like_norm", lambda: quorvel.chua_like_norm(S, n_jobs=2, progress=True), ["counting", "writing"]),
             ("norm_2", lambda: quorvel.norm_2(S, d, n_jobs=2, progress=True), ["scaling"]),
             ("chua_like_norm", lambda: quorvel.chua_like_norm(S.toarray(), progress=True), ["columns"]),
             ("norm_lapl_graph", lambda: quorvel.norm_lapl_graph(S.toarray(), d, progress=True), ["columns"])]
    for function, call, stages in calls:
        quiet = capfd.readouterr()
        result = call()
        shown = capfd.readouterr()
        assert shown.out == "" and quiet.err == ""
        lines = shown.err.split("\r")
        for stage in stages:
            assert f"{function}: {stage} 400 of 400 columns (100%)" in "".join(lines), shown.err
        assert shown.err.endswith("\n") and shown.err.count("\n") == 1
        without = {"chua_like_norm": lambda W: quorvel.chua_like_norm(W),
                   "norm_2": lambda W: quorvel.norm_2(W, d),
                   "norm_lapl_graph": lambda W: quorvel.norm_lapl_graph(W, d)}[function]
        expected = without(S if sp.issparse(result) else S.toarray())
        assert same_bits(result.toarray() if sp.issparse(result) else result,
                         expected.toarray() if sp.issparse(expected) else expected)
    quorvel.chua_like_norm(S)
    assert capfd.readouterr().err == ""


INTERRUPTED = """
import signal, threading, time, numpy as np, scipy.sparse as sp, quorvel
from quorvel import _progress
n, k = 20000, 10  # k random in-neighbours a node: enough column blocks to stop between
W = sp.csc_array((np.ones(n * k), np.random.default_rng(1).integers(0, n, n * k), np.arange(0, n * k + 1, k)),
                 shape=(n, n))
reports = []
advance = _progress.Watch.advance
def pressing_ctrl_c(self, *arguments):
    reports.append(arguments)
    if len(reports) == 3 and press:
        # To this thread, a pool thread with two jobs, as the system may
        # choose: Python's handler still runs, in the main thread.
        signal.pthread_kill(threading.get_ident(), signal.SIGINT)
        time.sleep(0.5)
    return advance(self, *arguments)
_progress.Watch.advance = pressing_ctrl_c
press = False
quorvel.chua_like_norm(W)
uninterrupted, press = len(reports), True
for n_jobs in [1, 2]:
    reports.clear()
    try:
        quorvel.chua_like_norm(W, n_jobs=n_jobs)
        print("finished")
    except KeyboardInterrupt:
        restored = signal.getsignal(signal.SIGINT) is signal.default_int_handler
        print("interrupted", len(reports) < uninterrupted / 2, restored)
_progress.Watch.advance = advance
print(quorvel.chua_like_norm(W).nnz == quorvel.chua_like_norm(W, n_jobs=2).nnz)
"""


def test_ctrl_c_stops_a_sparse_call_soon_and_leaves_python_as_it_was():
    output = subprocess.run([sys.executable, "-c", INTERRUPTED], capture_output=True, text=True,
                            env=child_environment(), timeout=300)
    assert output.returncode == 0, output.stderr
    assert output.stdout.split("\n") == ["interrupted True True", "interrupted True True", "True", ""], output.stderr


OUT_OF_MEMORY = """
import resource, numpy as np, scipy.sparse as sp, quorvel
from quorvel import _sparse
n, k = 1000000, 5
W = sp.csc_array((np.ones(n * k), np.random.default_rng(1).integers(0, n, n * k), np.arange(0, n * k + 1, k)),
                 shape=(n, n))
matrix, companion = _sparse.columns(W), quorvel.library().companion()
size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + 16 * 2**20, resource.RLIM_INFINITY))  # less than the plan needs
try:
    companion.plan(matrix)
except MemoryError as error:
    print(error)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print(quorvel.chua_like_norm(sp.csc_array(np.ones((3, 3)))).nnz)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
def test_the_library_running_out_of_memory_is_a_memory_error():
    output = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True,
                            env=child_environment(), timeout=300)
    assert output.returncode == 0, output.stderr
    assert output.stdout.split("\n") == ["chua_like_norm: the sparse companion library ran out of memory", "6", ""]


@pytest.mark.parametrize("form", ["full", "upper"])
def test_blocks_of_one_plan_make_up_the_whole_result(form):
    S = sp.csc_array(hubs())
    whole = quorvel.chua_like_norm(S, form=form, min_weight=0.1, min_shared=2)
    kept = _selection.selection(form, 0.1, 2, "chua_like_norm")
    companion = quorvel.library().companion()
    with companion.plan(_sparse.columns(S, "chua_like_norm")) as plan:
        bounds = companion.split(plan, form, 7)
        assert bounds[0] == 0 and bounds[-1] == 60 and np.all(np.diff(bounds) >= 0)
        blocks = [companion.similarity_block(plan, kept, first, last)
                  for first, last in zip(bounds[:-1], bounds[1:])]
    for (column_start, rows, values), first, last in zip(blocks, bounds[:-1], bounds[1:]):
        assert column_start.dtype == np.int64 and rows.dtype == np.int32 and values.dtype == np.float64
        assert len(column_start) == last - first + 1 and column_start[0] == 0
        assert len(rows) == len(values) == column_start[-1]
        assert np.array_equal(column_start + whole.indptr[first], whole.indptr[first:last + 1])
        assert np.array_equal(rows, whole.indices[whole.indptr[first]:whole.indptr[last]])
        assert same_bits(values, whole.data[whole.indptr[first]:whole.indptr[last]])
    plan.close()  # a second close does nothing
    with pytest.raises(ValueError, match="closed"):
        companion.similarity_block(plan, kept, 0, 1)


def test_what_the_library_itself_refuses_is_a_value_error_naming_the_function():
    companion = quorvel.library().companion()
    matrix = _sparse.columns(sp.csc_array(hubs()), "chua_like_norm")
    with companion.plan(matrix) as plan:
        refused("chua_like_norm", lambda: companion.similarity_block(plan, _selection.Selection(), 3, 61), ValueError,
                "the columns [3, 61) are not a range within 0 .. 60")
        refused("chua_like_norm", lambda: companion.split(plan, "upper", 0), ValueError,
                "the sparse companion library refused its arguments as invalid")
    # Past the door, the library checks the graph again, and changes nothing.
    matrix.rows[5] = 60
    before = [array.copy() for array in (matrix.column_start, matrix.rows, matrix.values)]
    refused("chua_like_norm", lambda: companion.plan(matrix), ValueError, "refused its arguments as invalid")
    refused("norm_2", lambda: companion.scaled(matrix, np.ones(60), False, 2, caller="norm_2"), ValueError,
            "refused its arguments as invalid")
    refused("lapl_factors", lambda: companion.row_sums(matrix, "lapl_factors"), ValueError, "invalid")
    assert all(np.array_equal(a, b) for a, b in zip(before, (matrix.column_start, matrix.rows, matrix.values)))


def test_a_networkx_graph_is_taken_as_its_sparse_adjacency_array():
    nx = pytest.importorskip("networkx")
    directed = nx.DiGraph([(0, 2), (1, 2), (3, 0)])
    directed.add_edge(3, 1, weight=2.5)
    directed.add_node(4)
    multi = nx.MultiGraph([(0, 1), (0, 1), (1, 2)])
    for G in [nx.karate_club_graph(), directed, multi]:
        W = nx.to_numpy_array(G)  # row i, column j: the edge i -> j; parallel edges added
        d = quorvel.lapl_factors(G)
        assert same_bits(d, quorvel.lapl_factors(W)) and same_bits(quorvel.norm_2_factors(G), quorvel.norm_2_factors(W))
        for result, dense in [(quorvel.chua_like_norm(G), quorvel.chua_like_norm(W)),
                              (quorvel.norm_lapl_graph(G, d), quorvel.norm_lapl_graph(W, d)),
                              (quorvel.norm_2(G, d, n_jobs=2), quorvel.norm_2(W, d))]:
            assert type(result) is sp.csc_array and same_bits(result.toarray(), dense)
    # Column k holds k's in-neighbours: 0 and 1 have none in common, but both point to 2.
    pointing = nx.DiGraph()
    pointing.add_nodes_from([0, 1, 2])  # rows and columns follow G.nodes
    pointing.add_edges_from([(0, 2), (1, 2)])
    assert quorvel.chua_like_norm(pointing)[0, 1] == 0 and quorvel.chua_like_norm(pointing.reverse())[0, 1] > 0
    assert quorvel.chua_like_norm(nx.Graph()).shape == (0, 0)


def test_a_graph_whose_weights_are_not_numbers_is_refused():
    nx = pytest.importorskip("networkx")
    G = nx.Graph()
    G.add_edge(0, 1, weight="heavy")
    for function in ["chua_like_norm", "lapl_factors"]:
        refused(function, lambda: getattr(quorvel, function)(G), TypeError,
                "the graph's edge weights must be real numbers")
    G[0][1]["weight"] = 1j
    refused("norm_2", lambda: quorvel.norm_2(G, [1, 1]), TypeError, "W must hold real numbers, not complex128")


def test_scipy_is_not_imported_for_dense_input_nor_networkx_for_sparse():
    script = ("import sys, quorvel; W = [[0.0, 1.0], [1.0, 0.0]]; quorvel.chua_like_norm(W); "
              "quorvel.norm_2(W, quorvel.norm_2_factors(W)); print('scipy' in sys.modules); "
              "import scipy.sparse; S = scipy.sparse.csr_array(W); quorvel.chua_like_norm(S); "
              "quorvel.norm_2(S, quorvel.lapl_factors(S)); print('networkx' in sys.modules)")
    output = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                            env=child_environment())
    assert output.stdout.split() == ["False", "False"]


@pytest.fixture
def libraries(tmp_path, monkeypatch):
    """Copies of the module and of its companion in folders of their own;
    no packaged companion, so that only what each test places is found. The
    default library is restored afterwards."""
    loaded = quorvel.library()
    module, companion = loaded.path, loaded.companion().path
    monkeypatch.setattr(_companion, "PACKAGED_COMPANION", tmp_path / "nowhere" / SPARSE_FILE)
    monkeypatch.delenv("LD_LIBRARY_PATH", raising=False)
    yield tmp_path, module, companion
    quorvel.load(module)


def test_the_companion_beside_the_module_comes_first(libraries):
    folder, module, companion = libraries
    shutil.copyfile(module, folder / MODULE_FILE)
    shutil.copyfile(companion, folder / SPARSE_FILE)
    loaded = quorvel.load(folder / MODULE_FILE)
    assert quorvel.chua_like_norm(good).nnz == 6
    assert loaded.companion().path == str(folder / SPARSE_FILE)


def test_a_missing_companion_is_an_error_only_for_a_sparse_call(libraries):
    folder, module, _ = libraries
    shutil.copyfile(module, folder / MODULE_FILE)
    # A process of its own: the loader would otherwise find the companion
    # already loaded under its name.
    script = (f"import pathlib, numpy, scipy.sparse, quorvel; "
              f"quorvel._companion.PACKAGED_COMPANION = pathlib.Path('/nowhere/{SPARSE_FILE}'); "
              f"quorvel.load({str(folder / MODULE_FILE)!r}); "
              f"print(quorvel.chua_like_norm(numpy.ones((2, 2)))[0, 1]); "
              f"quorvel.chua_like_norm(scipy.sparse.csc_array(numpy.ones((2, 2))))")
    environment = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
    output = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True)
    assert output.stdout.strip() == "0.6400000000000001"
    assert (f"quorvel._library.LibraryNotFound: sparse matrices, progress and the degree helpers need the companion "
            f"library {SPARSE_FILE}") in output.stderr
