"""neighbourhoods='rows' is the similarity of the transpose, to the bit,
without copying a CSR graph; a graph that looks built row by row draws one
warning when the argument is left out, and none otherwise."""

import warnings

import numpy as np
import pytest

import quorvel
from checks import peak_allocation, same_bits
from quorvel import _orientation

sp = pytest.importorskip("scipy.sparse")


def row_by_row(n, k, seed):
    """A dense graph whose row i holds i's k neighbours (itself not among
    them), as kneighbors_graph gives it: every row k entries, columns uneven."""
    random = np.random.default_rng(seed)
    W = np.zeros((n, n))
    for i in range(n):
        W[i, random.choice(np.delete(np.arange(n), i), k, replace=False)] = random.choice([1.0, 0.5, 2.0], k)
    return W


W_ROWS = row_by_row(60, 5, 1)
ASYMMETRIC = np.where(np.random.default_rng(2).random((50, 50)) < 0.1, 1.0, 0.0)

# (name, how W is handed over, how its transpose is); each read by rows and compared with the transpose.
KINDS = [
    ("dense", lambda W: W, lambda W: W.T.copy()),
    ("dense_column_major", np.asfortranarray, lambda W: np.ascontiguousarray(W.T)),
    ("csr_array", sp.csr_array, lambda W: sp.csc_array(W.T)),
    ("csc_matrix", sp.csc_matrix, lambda W: sp.csc_matrix(W.T)),
    ("coo_array", sp.coo_array, lambda W: sp.coo_array(W.T)),
    ("bool_csr", lambda W: sp.csr_array(W > 0), lambda W: sp.csr_array(W.T > 0)),
]
OPTIONS = [{}, {"form": "upper"}, {"min_shared": 2, "min_weight": 0.05}]


@pytest.mark.parametrize("name, given, transposed", KINDS, ids=[kind[0] for kind in KINDS])
def test_rows_gives_the_bits_of_the_transpose(name, given, transposed):
    for W in [W_ROWS, ASYMMETRIC]:
        for options in OPTIONS:
            got = quorvel.chua_like_norm(given(W), neighbourhoods="rows", **options)
            expected = quorvel.chua_like_norm(transposed(W), neighbourhoods="columns", **options)
            assert type(got) is type(expected)
            if sp.issparse(got):
                assert np.array_equal(got.indptr, expected.indptr) and np.array_equal(got.indices, expected.indices)
                got, expected = got.data, expected.data
            assert same_bits(got, expected)


def test_rows_on_a_networkx_graph_gives_out_neighbourhoods():
    nx = pytest.importorskip("networkx")
    G = nx.DiGraph()
    G.add_nodes_from([0, 1, 2])  # rows and columns follow G.nodes
    G.add_edges_from([(0, 2), (1, 2)])  # both point to 2; neither has an in-neighbour
    assert quorvel.chua_like_norm(G, neighbourhoods="rows")[0, 1] > 0 and quorvel.chua_like_norm(G)[0, 1] == 0
    assert same_bits(quorvel.chua_like_norm(G, neighbourhoods="rows").toarray(),
                     quorvel.chua_like_norm(G.reverse()).toarray())


def test_rows_in_place_rewrites_out_with_the_transposes_similarity():
    W = np.asfortranarray(W_ROWS)
    expected = quorvel.chua_like_norm(W_ROWS.T.copy(), min_shared=2)
    assert quorvel.chua_like_norm(W, out=W, neighbourhoods="rows", min_shared=2) is W
    assert same_bits(W, expected)
    out = np.zeros((60, 60), order="F")
    quorvel.chua_like_norm(W_ROWS, out=out, neighbourhoods="rows", min_shared=2)
    assert same_bits(out, expected)


def test_a_csr_graph_read_by_rows_is_not_copied():
    n, k = 20000, 10
    random = np.random.default_rng(3)
    A = sp.csr_array((np.ones(n * k), random.integers(0, n, n * k), np.arange(0, n * k + 1, k)), shape=(n, n))
    S = quorvel.chua_like_norm(A, neighbourhoods="rows", min_shared=3)  # pruned: its result is small
    # A copy of the graph (CSC of CSR) takes 12 bytes an edge; at most the index arrays are converted to
    # the library's types (int32 rows: 4 bytes an edge; int64 column starts: 8 a node) beside the result.
    result = S.data.nbytes + S.indices.nbytes + S.indptr.nbytes
    assert peak_allocation(lambda: quorvel.chua_like_norm(A, neighbourhoods="rows", min_shared=3)) \
        < 4 * n * k + 1.1 * result + 64 * n


def warnings_of(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    return [w for w in caught if issubclass(w.category, UserWarning) and "neighbourhoods" in str(w.message)]


ONE_A_ROW = np.zeros((30, 30))
ONE_A_ROW[np.arange(30), np.arange(30) % 3 + 3] = 1.0  # every row one entry, in columns 3 to 5 only

# (name, W, whether leaving neighbourhoods out warns)
LOOKS = [
    ("dense_rows", W_ROWS, True),
    ("csr_rows", sp.csr_array(W_ROWS), True),
    ("coo_rows_with_itself", sp.coo_array(W_ROWS + np.eye(60)), True),
    ("columns", W_ROWS.T.copy(), False),
    ("symmetric", np.maximum(W_ROWS, W_ROWS.T), False),
    ("rows_and_columns_even", np.roll(np.eye(30), 1, axis=1) + np.roll(np.eye(30), 2, axis=1), False),
    ("one_entry_a_row", ONE_A_ROW, False),
    ("uneven_rows", ASYMMETRIC, False),
    ("no_nodes", np.zeros((0, 0)), False),
]


@pytest.mark.parametrize("block", [None, 1], ids=["rows_counted_at_once", "rows_counted_by_blocks"])
@pytest.mark.parametrize("name, W, warns", LOOKS, ids=[look[0] for look in LOOKS])
def test_a_graph_that_looks_built_row_by_row_draws_one_warning(name, W, warns, block, monkeypatch):
    if block is not None:  # a sparse W's rows then counted a column's worth of entries at a time
        monkeypatch.setattr(_orientation, "_COUNTED_ENTRIES", block)
    caught = warnings_of(lambda: quorvel.chua_like_norm(W, min_shared=2, form="upper"))
    assert len(caught) == (1 if warns else 0)
    if warns:
        message = str(caught[0].message)
        assert message.startswith("chua_like_norm: every row of W holds ") and "neighbourhoods='rows'" in message
        assert caught[0].filename == __file__  # the caller's line, not the package's
    for told in ["columns", "rows"]:
        assert warnings_of(lambda: quorvel.chua_like_norm(W, neighbourhoods=told)) == []


def test_a_knn_graph_draws_no_warning():
    nearest = np.array([[0, 1, 2], [1, 2, 0], [2, 0, 1], [3, 0, 1], [4, 0, 2]])
    assert warnings_of(lambda: quorvel.chua_like_norm(quorvel.knn_graph(nearest))) == []


@pytest.mark.parametrize("W", [np.eye(3), sp.csc_array(np.eye(3))], ids=["dense", "sparse"])
@pytest.mark.parametrize("value", ["row", "ROWS", 1, True, ""])
def test_neighbourhoods_is_columns_or_rows(W, value):
    with pytest.raises(ValueError, match=r"^chua_like_norm: neighbourhoods must be 'columns' \(column k holds "):
        quorvel.chua_like_norm(W, neighbourhoods=value)
