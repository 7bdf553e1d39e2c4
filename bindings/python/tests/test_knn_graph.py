"""knn_graph: a neighbour index, as the nearest-neighbour tools give it,
becomes the graph whose column p holds p's neighbours; what it refuses."""

import numpy as np
import pytest

import quorvel
from checks import same_bits

sp = pytest.importorskip("scipy.sparse")


def expected_graph(rows_of_ids, n):
    """The dense graph written the obvious way: column p, row q is 1 when q
    is among p's ids (-1 skipped)."""
    G = np.zeros((n, n))
    for p, ids in enumerate(rows_of_ids):
        for q in ids:
            if q != -1:
                G[q, p] = 1.0
    return G


# (name, indices, n): each is compared with expected_graph
CASES = [
    ("self_first", np.array([[0, 2, 1], [1, 0, 3], [2, 3, 0], [3, 1, 2]]), None),
    ("unsorted_ids", np.array([[3, 1], [2, 0], [0, 3], [1, 2]]), None),
    ("repeat_stored_once", np.array([[1, 1, 2], [0, 0, 0], [1, 2, 1]]), None),
    ("missing_neighbours", np.array([[1, -1, -1], [-1, 0, 2], [-1, -1, -1]]), None),
    ("more_nodes_than_rows", np.array([[4, 3], [0, 4]]), 5),
    ("no_neighbours_asked", np.zeros((3, 0), dtype=np.int64), None),
    ("no_nodes", np.zeros((0, 4), dtype=np.int64), None),
    ("no_rows_of_five_nodes", np.zeros((0, 2), dtype=np.int64), 5),
    ("int8", np.array([[1, 2], [2, 0], [0, 1]], dtype=np.int8), None),
    ("uint16", np.array([[1, 2], [2, 0], [0, 1]], dtype=np.uint16), 6),
    ("uint64", np.array([[1, 2], [2, 0], [0, 1]], dtype=np.uint64), None),
    ("big_endian", np.array([[1, 2], [2, 0], [0, 1]], dtype=">i8"), None),
    ("a_list", [[1, 2], [2, 0], [0, 1]], None),
    ("strided", np.arange(24).reshape(4, 6)[:, ::2] % 4, None),
]


@pytest.mark.parametrize("name, indices, n", CASES, ids=[case[0] for case in CASES])
def test_column_p_holds_the_ids_of_row_p(name, indices, n):
    before = np.array(indices, copy=True)
    G = quorvel.knn_graph(indices, n)
    size = len(before) if n is None else n
    assert type(G) is sp.csc_array and G.shape == (size, size) and G.dtype == np.float64
    assert G.indptr.dtype == G.indices.dtype and G.indptr.dtype in (np.int32, np.int64)
    assert same_bits(G.toarray(), expected_graph(before.tolist(), size))
    assert G.nnz == len(G.data) == G.indptr[-1] and (G.data == 1.0).all()
    for p in range(size):  # rows sorted, each once, as has_canonical_format says
        assert np.all(np.diff(G.indices[G.indptr[p]:G.indptr[p + 1]]) > 0)
    assert G.has_canonical_format
    assert np.array_equal(np.asarray(indices), before)


def test_the_graph_of_a_tree_query_gives_each_point_its_own_neighbours():
    spatial = pytest.importorskip("scipy.spatial")
    points = np.random.default_rng(0).standard_normal((300, 3))
    _, nearest = spatial.cKDTree(points).query(points, k=8)  # each point first, then its 7 nearest
    G = quorvel.knn_graph(nearest)
    row_wise = sp.csr_array((np.ones(nearest.size), nearest.ravel(), np.arange(0, nearest.size + 1, 8)),
                            shape=(300, 300))
    assert (G != row_wise.T).nnz == 0
    expected = quorvel.chua_like_norm(row_wise, neighbourhoods="rows")
    got = quorvel.chua_like_norm(G)  # no warning, no argument to guess: columns are neighbourhoods
    assert np.array_equal(got.indptr, expected.indptr) and np.array_equal(got.indices, expected.indices)
    assert same_bits(got.data, expected.data)
    # The node's own id changes nothing: each node counts as its own neighbour anyway.
    assert same_bits(quorvel.chua_like_norm(quorvel.knn_graph(nearest[:, 1:])).toarray(), got.toarray())


# (name, indices, n, error, message)
REFUSED = [
    ("floats", np.array([[0.0, 1.0], [1.0, 0.0]]), None, TypeError, "indices must hold integer ids, not float64"),
    ("bools", np.array([[True, False]]), None, TypeError, "indices must hold integer ids, not bool"),
    ("objects", np.array([[0, None]], dtype=object), None, TypeError, "indices must hold integer ids, not object"),
    ("one_dimension", np.array([0, 1, 2]), None, ValueError, "indices must be two-dimensional, an (m, k) array"),
    ("three_dimensions", np.zeros((2, 2, 2), dtype=int), None, ValueError, "not of shape (2, 2, 2)"),
    ("ragged", [[0, 1], [1]], None, ValueError, "indices must be an (m, k) array of neighbour ids"),
    ("masked", np.ma.masked_array([[0, 1]], mask=[[0, 1]]), 2, TypeError, "indices.filled(-1)"),
    ("id_n", np.array([[1, 2], [0, 1], [0, 3]]), None, ValueError,
     "indices[2, 1] is 3, not a node id in 0 .. 2 (nor -1"),
    ("id_below_minus_one", np.array([[1, -2], [0, 1]]), None, ValueError, "indices[0, 1] is -2, not a node id"),
    ("unsigned_id_n", np.array([[1], [2]], dtype=np.uint8), None, ValueError, "indices[1, 0] is 2"),
    ("n_below_rows", np.array([[1], [0], [1]]), 2, ValueError,
     "n must be at least the number of rows of indices, 3, not 2"),
    ("n_as_float", np.array([[1], [0]]), 2.0, TypeError, "n must be a whole number of nodes, not float"),
    ("n_as_bool", np.array([[0]]), True, TypeError, "n must be a whole number of nodes, not bool"),
    ("n_past_the_limit", np.array([[0]]), 2**31, ValueError, "beyond the library's limit of 2147483647 nodes"),
]


@pytest.mark.parametrize("name, indices, n, error, says", REFUSED, ids=[case[0] for case in REFUSED])
def test_refused_with_the_function_and_the_fault(name, indices, n, error, says):
    with pytest.raises(error) as raised:
        quorvel.knn_graph(indices, n)
    assert str(raised.value).startswith("knn_graph: ") and says in str(raised.value), str(raised.value)


@pytest.mark.parametrize("shape", [(500, 10), (500, 2)])
def test_a_neighbour_index_given_as_w_is_pointed_to_knn_graph(shape):
    indices = np.zeros(shape, dtype=np.int64)
    for W in [indices, sp.coo_array(indices)]:
        for call, name in [(lambda: quorvel.chua_like_norm(W), "chua_like_norm"),
                           (lambda: quorvel.lapl_factors(W), "lapl_factors")]:
            with pytest.raises(ValueError) as raised:
                call()
            message = str(raised.value)
            assert message.startswith(f"{name}: W must be a square n x n matrix, not of shape {shape}")
            assert "quorvel.knn_graph(indices)" in message
