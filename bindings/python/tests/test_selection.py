"""Which pairs the similarity keeps: min_shared against shared neighbours
counted the obvious way, combined with min_weight; one rule for dense and
sparse W (a dense result is the sparse one's toarray(), to the bit); the
claim the README makes for single-cell pruning; and the checks."""

import math

import numpy as np
import pytest

import quorvel
from checks import same_bits

sp = pytest.importorskip("scipy.sparse")


def shared_neighbours(W):
    """C[j, k]: the neighbours j and k share, each node its own neighbour
    (column k's off-diagonal entries > 0, plus k)."""
    B = np.asarray(W) > 0
    np.fill_diagonal(B, True)
    B = B.astype(np.int64)
    return B.T @ B


def knn_dense(n, k, seed):
    """A dense kNN-like graph: column p holds p's k neighbours."""
    random = np.random.default_rng(seed)
    W = np.zeros((n, n))
    for p in range(n):
        W[random.choice(np.delete(np.arange(n), p), k, replace=False), p] = 1.0
    return W


def special():
    W = np.where(np.random.default_rng(7).random((40, 40)) < 0.15, 1.0, 0.0)
    W[np.random.default_rng(8).random((40, 40)) < 0.05] = np.nan  # not a neighbour
    W[3, 4], W[5, 6], W[7, 7], W[8, 9] = np.inf, -1.0, 2.0, -0.0
    W[:, 10] = 1.0  # a hub
    W[:, [11, 12]] = W[[11, 12], :] = 0.0  # isolated
    return W


GRAPHS = [
    ("knn", knn_dense(80, 6, 1)),
    ("symmetric", np.maximum(knn_dense(60, 4, 2), knn_dense(60, 4, 2).T)),
    ("asymmetric_dense_block", np.where(np.random.default_rng(3).random((50, 50)) < 0.4, 0.5, 0.0)),
    ("special_values", special()),
    ("one_node", np.array([[1.0]])),
    ("no_nodes", np.zeros((0, 0))),
]
IDS = [name for name, _ in GRAPHS]
OPTIONS = [{}, {"min_shared": 1}, {"min_shared": 2}, {"min_shared": 3, "form": "upper"}, {"min_shared": 4},
           {"min_weight": 0.2}, {"min_weight": 0.1, "min_shared": 3}, {"form": "upper"},
           {"min_weight": 0.3, "form": "upper"}, {"min_shared": 10**6}, {"min_shared": 2**31 - 1}]


@pytest.mark.parametrize("name, W", GRAPHS, ids=IDS)
def test_the_kept_pairs_share_at_least_min_shared_and_weigh_at_least_min_weight(name, W):
    full = quorvel.chua_like_norm(W)
    shared = shared_neighbours(W)
    for options in OPTIONS:
        expected = full.copy()
        expected[(shared < options.get("min_shared", 0)) | (full < options.get("min_weight", 0.0))] = 0.0
        if options.get("form") == "upper":
            expected = np.triu(expected, k=1)
        sparse = quorvel.chua_like_norm(sp.csc_array(W), **options)
        assert same_bits(sparse.toarray(), expected), options
        assert (sparse.data != 0).all()  # what is left out is not stored
        assert same_bits(quorvel.chua_like_norm(W, **options), expected), options


@pytest.mark.parametrize("name, W", GRAPHS, ids=IDS)
def test_a_dense_w_gives_the_dense_form_of_the_sparse_result(name, W):
    for options in OPTIONS:
        dense = quorvel.chua_like_norm(W, **options)
        assert dense.flags.f_contiguous and dense.dtype == np.float64
        assert same_bits(dense, quorvel.chua_like_norm(sp.csr_matrix(W), **options).toarray()), options
        assert same_bits(quorvel.chua_like_norm(W, progress=True, n_jobs=2, **options), dense)
        F = np.asfortranarray(W, dtype=np.float64)
        assert quorvel.chua_like_norm(F, out=F, **options) is F and same_bits(F, dense), options


def test_min_shared_is_pruned_while_counting_through_threads_and_blocks():
    W = sp.csc_array(knn_dense(300, 8, 4))
    one = quorvel.chua_like_norm(W, min_shared=3)
    for n_jobs in [2, 5]:
        many = quorvel.chua_like_norm(W, min_shared=3, n_jobs=n_jobs)
        assert np.array_equal(many.indptr, one.indptr) and np.array_equal(many.indices, one.indices)
        assert same_bits(many.data, one.data)
    assert one.nnz < quorvel.chua_like_norm(W).nnz / 4


@pytest.mark.parametrize("k", [5, 8, 10, 15, 20, 30])
def test_jaccard_from_one_fifteenth_is_min_shared_of_k_over_eight(k):
    """On k neighbours a node, counting itself, the Jaccard index of two
    neighbourhoods sharing c is c / (2k - c), which is >= 1/15 exactly when
    c >= ceil(k / 8): min_shared=3 at k = 20 keeps the pairs a 1/15 Jaccard
    cut keeps."""
    spatial = pytest.importorskip("scipy.spatial")
    points = np.random.default_rng(k).standard_normal((400, 4))
    _, nearest = spatial.cKDTree(points).query(points, k=k)  # each point and its k - 1 nearest
    G = quorvel.knn_graph(nearest)
    B = G.toarray() > 0
    shared = (B.T.astype(np.int64) @ B)
    jaccard = shared / (2 * k - shared)
    kept = quorvel.chua_like_norm(G, min_shared=math.ceil(k / 8)).toarray() != 0
    np.fill_diagonal(jaccard, 0)
    assert np.array_equal(kept, jaccard >= 1 / 15)


# (name, min_shared, error, message)
REFUSED = [
    ("negative", -1, ValueError, "min_shared must lie in 0 .. 2147483647, not -1"),
    ("past_int32", 2**31, ValueError, "min_shared must lie in 0 .. 2147483647, not 2147483648"),
    ("bool", True, TypeError, "min_shared must be a whole number of shared neighbours, not bool"),
    ("numpy_bool", np.bool_(True), TypeError, "not bool"),
    ("fraction", 2.5, TypeError, "not float"),
    ("whole_float", 3.0, TypeError, "not float"),
    ("text", "3", TypeError, "not str"),
    ("none", None, TypeError, "not NoneType"),
]


@pytest.mark.parametrize("name, min_shared, error, says", REFUSED, ids=[case[0] for case in REFUSED])
def test_min_shared_is_refused_before_anything_runs(name, min_shared, error, says):
    for W in [np.eye(3), sp.csc_array(np.eye(3))]:
        with pytest.raises(error) as raised:
            quorvel.chua_like_norm(W, min_shared=min_shared)
        assert str(raised.value).startswith("chua_like_norm: ") and says in str(raised.value), str(raised.value)


def test_numpy_integers_are_whole_numbers():
    W = knn_dense(40, 5, 5)
    assert same_bits(quorvel.chua_like_norm(W, min_shared=np.int16(2)), quorvel.chua_like_norm(W, min_shared=2))


def test_what_the_library_refuses_carries_its_account_of_the_fault():
    from quorvel import _sparse

    companion = quorvel.library().companion()
    matrix = _sparse.columns(sp.csc_array(knn_dense(10, 3, 6)), "chua_like_norm")
    matrix.rows[2] = 10  # past the door, as a host could get it wrong
    with pytest.raises(ValueError) as raised:
        companion.plan(matrix)
    assert str(raised.value) == ("chua_like_norm: the sparse companion library refused its arguments as invalid: "
                                 "a row index lies outside 0 .. n - 1"), str(raised.value)
