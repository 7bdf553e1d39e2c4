"""igraph both ways: a similarity handed to igraph as an undirected
weighted graph, each pair once and its weight to the bit; an igraph graph
taken as its weighted adjacency, as the R package takes it; igraph never
imported unless the caller uses it."""

import os
import subprocess
import sys

import numpy as np
import pytest

import quorvel
from checks import same_bits

sp = pytest.importorskip("scipy.sparse")
try:
    import igraph
except ImportError:
    if os.environ.get("QUORVEL_REQUIRE_HOSTS"):
        raise
    pytest.skip("python-igraph is not installed (Debian: python3-igraph)", allow_module_level=True)


def similarity():
    W = np.where(np.random.default_rng(1).random((60, 60)) < 0.08, 1.0, 0.0)
    return quorvel.chua_like_norm(sp.csc_array(W))


def pairs_of(S):
    """{(j, k): weight} of S's nonzero pairs above the diagonal."""
    U = sp.triu(sp.coo_array(S), k=1)
    return {(int(j), int(k)): v for j, k, v in zip(U.row, U.col, U.data) if v != 0}


def edges_of(g):
    return {tuple(sorted(edge)): w for edge, w in zip(g.get_edgelist(), g.es["weight"])}


S = similarity()


def cancelling_repeats():
    """S in COO with each of its pairs in column 0 stored again as 1e16,
    then its weight, then -1e16 (0.0 added in that order), the three spread
    through the storage order, so that a sort of each column's rows
    (scipy's sum_duplicates) reorders some of them and adds them to 1e16's
    weight instead."""
    coo = sp.coo_array(S)
    row, col, data = [coo.row], [coo.col], [coo.data]
    for j in np.flatnonzero(S.toarray()[:, 0])[:8]:
        for r, c in [(j, 0), (0, j)]:
            row.append([r] * 3), col.append([c] * 3), data.append([1e16, S.toarray()[r, c], -1e16])
    row, col, data = np.concatenate(row), np.concatenate(col), np.concatenate(data)
    order = np.random.default_rng(5).permutation(len(row))
    for r, c in set(zip(row[len(coo.row):], col[len(coo.row):])):  # each position's entries kept in their order
        at = np.flatnonzero((row[order] == r) & (col[order] == c))
        order[at] = np.sort(order[at])
    return sp.coo_array((data[order], (row[order], col[order])), shape=S.shape)


# (name, what to_igraph is given)
GIVEN = [
    ("full_csc_array", S),
    ("upper", quorvel.chua_like_norm(sp.csc_array(S.toarray() > 0.0), form="upper")),
    ("full_csr_matrix", sp.csr_matrix(S)),
    ("coo_with_duplicates_and_stored_zeros", sp.coo_array((np.array([0.25, 0.25, 0.5, 0.0, -0.0]),
                                                          (np.array([0, 0, 1, 2, 3]), np.array([1, 1, 0, 3, 2]))),
                                                         shape=(4, 4))),
    ("repeats_that_cancel_in_storage_order", cancelling_repeats()),
    ("dense", S.toarray()),
    ("dense_integers", np.array([[0, 2, 0], [2, 0, 1], [0, 1, 0]])),
    ("no_pairs", sp.csc_array((5, 5))),
]


@pytest.mark.parametrize("name, given", GIVEN, ids=[case[0] for case in GIVEN])
def test_each_pair_becomes_one_undirected_edge_with_its_weight(name, given):
    before = given.copy()
    g = quorvel.to_igraph(given)
    assert isinstance(g, igraph.Graph) and not g.is_directed() and g.vcount() == given.shape[0]
    expected = pairs_of(given.toarray() if sp.issparse(given) else given)  # repeats added as densifying adds them
    got = edges_of(g)
    assert g.ecount() == len(got) == len(expected) and got.keys() == expected.keys()
    assert same_bits(np.array([got[e] for e in expected], dtype=np.float64),
                     np.array(list(expected.values()), dtype=np.float64))
    assert all(type(w) is float for w in g.es["weight"])
    now = given.toarray() if sp.issparse(given) else given
    assert np.array_equal(now, before.toarray() if sp.issparse(before) else before)


def test_a_similarity_of_either_form_gives_the_same_graph():
    full, upper = quorvel.to_igraph(S), quorvel.to_igraph(sp.triu(S, k=1, format="csc"))
    assert full.get_edgelist() == upper.get_edgelist() and full.es["weight"] == upper.es["weight"]


# (name, S, error, message)
REFUSED = [
    ("asymmetric_sparse", sp.csc_array(np.array([[0.0, 1.0], [2.0, 0.0]])), ValueError,
     "S must be symmetric (form='full') or hold only its upper triangle"),
    ("lower_only", sp.csc_array(np.array([[0.0, 0.0], [1.0, 0.0]])), ValueError, "S must be symmetric"),
    ("asymmetric_dense", np.array([[0.0, 1.0], [0.5, 0.0]]), ValueError, "a dense S must be symmetric"),
    ("not_square", sp.csc_array((2, 3)), ValueError, "S must be a square n x n matrix"),
    ("complex", np.eye(2) * 1j, TypeError, "S must hold real numbers"),
]


@pytest.mark.parametrize("name, given, error, says", REFUSED, ids=[case[0] for case in REFUSED])
def test_what_is_no_similarity_is_refused(name, given, error, says):
    with pytest.raises(error) as raised:
        quorvel.to_igraph(given)
    assert str(raised.value).startswith("to_igraph: ") and says in str(raised.value), str(raised.value)


def directed_weighted():
    g = igraph.Graph(n=5, edges=[(0, 2), (1, 2), (3, 0), (3, 1), (3, 1), (4, 4)], directed=True)
    g.es["weight"] = [1.0, 0.5, 2.0, 0.25, 0.75, 3.0]
    return g


def adjacency(g):
    """Row i, column j: the weights of the edges i -> j added (both ways for
    an undirected graph, a loop once), as the R package's
    as_adjacency_matrix gives it."""
    A = np.zeros((g.vcount(), g.vcount()))
    weights = g.es["weight"] if g.is_weighted() else [1.0] * g.ecount()
    for (i, j), w in zip(g.get_edgelist(), weights):
        A[i, j] += w
        if not g.is_directed() and i != j:
            A[j, i] += w
    return A


# (name, graph)
GRAPHS = [
    ("karate_club", igraph.Graph.Famous("Zachary")),
    ("directed_weighted_with_parallel_edges_and_a_loop", directed_weighted()),
    ("undirected_weighted_with_a_loop", igraph.Graph(n=4, edges=[(0, 1), (1, 2), (2, 2), (2, 3)],
                                                     edge_attrs={"weight": [2, 3, 4, 5]})),
    ("isolated_vertices", igraph.Graph(n=6, edges=[(0, 1)])),
    ("empty", igraph.Graph()),
]


@pytest.mark.parametrize("name, g", GRAPHS, ids=[case[0] for case in GRAPHS])
def test_an_igraph_graph_is_taken_as_its_weighted_adjacency(name, g):
    W = adjacency(g)
    d = quorvel.lapl_factors(g)
    assert same_bits(d, quorvel.lapl_factors(W)) and same_bits(quorvel.norm_2_factors(g), quorvel.norm_2_factors(W))
    for result, dense in [(quorvel.chua_like_norm(g), quorvel.chua_like_norm(W)),
                          (quorvel.chua_like_norm(g, min_shared=2, form="upper"),
                           quorvel.chua_like_norm(W, min_shared=2, form="upper")),
                          (quorvel.norm_lapl_graph(g, d), quorvel.norm_lapl_graph(W, d)),
                          (quorvel.norm_2(g, d, n_jobs=2), quorvel.norm_2(W, d))]:
        assert type(result) is sp.csc_array and same_bits(result.toarray(), dense)


def test_igraph_weights_that_are_not_numbers_are_refused():
    g = igraph.Graph(n=2, edges=[(0, 1)])
    g.es["weight"] = ["heavy"]
    for function in ["chua_like_norm", "lapl_factors"]:
        with pytest.raises(TypeError, match=f"^{function}: the graph's edge weights must be real numbers"):
            getattr(quorvel, function)(g)


def test_igraph_is_imported_only_for_what_the_caller_hands_over():
    script = ("import sys, numpy as np, scipy.sparse as sp, quorvel; W = sp.csc_array(np.ones((3, 3))); "
              "S = quorvel.chua_like_norm(quorvel.knn_graph([[1], [2], [0]])); quorvel.norm_2(W, [1, 1, 1]); "
              "print('igraph' in sys.modules)")
    output = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert output.stdout.split() == ["False"]


def test_without_igraph_to_igraph_names_the_package_to_install(tmp_path):
    (tmp_path / "igraph.py").write_text("raise ImportError('not installed here')\n")  # hides the real one
    script = ("import numpy as np, quorvel\ntry:\n    quorvel.to_igraph(np.zeros((2, 2)))\n"
              "except ImportError as error:\n    print(error)\n")
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tmp_path), os.environ.get("PYTHONPATH", "")]))
    output = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                            env=environment)
    assert output.stdout.startswith("to_igraph needs python-igraph: install the Debian package python3-igraph")
