"""The installed Python package against the module it carries: results bit
for bit, refusals that leave the caller's data alone, and the ways of
finding the module."""

import copy
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import quorvel
from checks import peak_allocation, same_bits
from quorvel._platform import MODULE_FILE


def random_graph(n, density, seed):
    random = np.random.default_rng(seed)
    values = np.array([1.0, 0.5, np.inf, 5e-324, 0.0, -0.0, -1.0, np.nan])
    edges = random.random((n, n)) < density
    W = np.where(edges, random.choice(values[:4], (n, n)), random.choice(values[4:], (n, n)))
    return np.asfortranarray(W)


def shared_neighbour_weights(W):
    """The weighting written out plainly in Python."""
    n = W.shape[0]
    neighbours = [{i for i in range(n) if W[i, k] > 0} | {k} for k in range(n)]
    result = np.zeros((n, n), order="F")
    for k in range(n):
        for j in range(n):
            if j != k:
                c = len(neighbours[k] & neighbours[j])
                result[j, k] = (2 * c / (len(neighbours[k]) + c + 1)) * (2 * c / (len(neighbours[j]) + c + 1))
    return result


@pytest.mark.parametrize("n, density", [(1, 1.0), (5, 0.5), (40, 0.1), (70, 0.9)])
def test_chua_like_norm_matches_the_plain_definition(n, density):
    W = random_graph(n, density, seed=n)
    expected = shared_neighbour_weights(W)
    assert same_bits(quorvel.chua_like_norm(W), expected)
    assert quorvel.chua_like_norm(W, out=W) is W
    assert same_bits(W, expected)


def test_pair_weights_round_each_quotient_first():
    assert quorvel.chua_like_norm(np.ones((2, 2)))[0, 1] == 0.6400000000000001


def scaled_rows(W, d):
    return W * d[:, None]


def scaled_both(W, d):
    return (W * d[:, None]) * d[None, :]


SCALINGS = [(quorvel.norm_2, scaled_rows), (quorvel.norm_lapl_graph, scaled_both)]


@pytest.mark.parametrize("n", [1, 2, 33])
def test_scaling_matches_numpy_bit_for_bit(n):
    random = np.random.default_rng(n)
    W = np.asfortranarray(random.normal(size=(n, n)))
    d = random.normal(size=n)
    d[0] = np.inf if n > 2 else d[0]
    for routine, expected in SCALINGS:
        assert same_bits(routine(W, d), expected(W, d))
        in_place = W.copy(order="F")
        assert routine(in_place, d, out=in_place) is in_place
        assert same_bits(in_place, expected(W, d))


def test_factor_order_shows_in_the_last_bit():
    L = quorvel.norm_lapl_graph([[1.0, 0.1], [0.1, 1.0]], [3, 7])
    assert L[1, 0] == 2.1 and L[0, 1] == 2.1000000000000005


def test_a_networkx_graph_is_taken_as_it_comes_and_left_alone():
    nx = pytest.importorskip("networkx")
    W = nx.to_numpy_array(nx.karate_club_graph())  # row-major
    before = W.copy()
    S = quorvel.chua_like_norm(W)
    assert same_bits(S, shared_neighbour_weights(W))
    assert np.array_equal(W, before) and W.flags.c_contiguous


good = np.asfortranarray(np.arange(9.0).reshape(3, 3) - 4)

# Every form numpy.asarray takes that holds real numbers: each gives the
# result of the same values as column-major float64, as a new array.
FORMS = [
    ("row_major", np.ascontiguousarray(good)),
    ("column_major", good),
    ("strided", np.repeat(np.repeat(good, 2, axis=0), 2, axis=1)[::2, ::2]),
    ("float32", good.astype(np.float32)),
    ("int64", good.astype(np.int64)),
    ("uint8", (good > 0).astype(np.uint8)),
    ("bool", good > 0),
    ("big_endian", good.astype(">f8")),
    ("nested_list", good.tolist()),
    ("matrix", np.asmatrix(good)),
]


@pytest.mark.parametrize("name, W", FORMS, ids=[form[0] for form in FORMS])
def test_any_real_array_gives_a_new_column_major_result(name, W):
    values = np.asarray(W, dtype=np.float64)
    before = np.array(W, copy=True)
    d = np.array([2.0, -0.5, 3.0])
    for result, expected in [(quorvel.chua_like_norm(W), shared_neighbour_weights(values)),
                             (quorvel.norm_2(W, d), scaled_rows(values, d)),
                             (quorvel.norm_lapl_graph(W, d), scaled_both(values, d))]:
        assert type(result) is np.ndarray and result.dtype == np.float64 and result.flags.f_contiguous
        assert not np.shares_memory(result, np.asarray(W))
        assert same_bits(result, expected)
    assert np.array_equal(np.asarray(W), before)


def test_out_receives_the_result_and_W_stays():
    W = np.ascontiguousarray(good)
    for routine, expected in SCALINGS:
        out = np.full((3, 3), 99.0, order="F")
        assert routine(W, [1, 2, 3], out=out) is out
        assert same_bits(out, expected(good, np.array([1.0, 2.0, 3.0])))
    out = np.zeros((3, 3), order="F")
    assert same_bits(quorvel.chua_like_norm(W.tolist(), out=out), shared_neighbour_weights(good))
    assert np.array_equal(W, good)


def test_the_call_in_place_allocates_no_matrix_and_the_default_one_copy():
    n = 300
    W = random_graph(n, 0.3, seed=1)
    d = np.linspace(0.5, 2.0, n)
    row_major = np.ascontiguousarray(W)
    for call in [lambda W: quorvel.chua_like_norm(W, out=W), lambda W: quorvel.norm_2(W, d, out=W),
                 lambda W: quorvel.norm_lapl_graph(W, d, out=W)]:
        assert peak_allocation(lambda: call(W)) < W.nbytes / 8
    for call in [lambda: quorvel.chua_like_norm(row_major), lambda: quorvel.norm_2(row_major, d)]:
        assert W.nbytes <= peak_allocation(call) < 1.5 * W.nbytes


@pytest.mark.parametrize("d", [[[1], [2], [3]], [[1, 2, 3]], np.asmatrix([[1.0], [2.0], [3.0]]),
                               np.array([1, 2, 3], dtype=np.int8), (True, 2, 3.0)],
                         ids=["column", "row", "matrix", "int8", "tuple"])
def test_factors_may_be_any_real_vector_column_or_row(d):
    assert same_bits(quorvel.norm_2(good, d), scaled_rows(good, np.array([1.0, 2.0, 3.0])))


def test_factors_of_a_scipy_matrix_are_taken_as_they_come():
    sparse = pytest.importorskip("scipy.sparse")
    A = sparse.csr_matrix(np.abs(good) + 1)
    P = quorvel.norm_2(A.toarray(), 1 / A.sum(axis=1))  # an (n, 1) numpy.matrix
    assert np.allclose(P.sum(axis=1), 1)


# A path 0 - 1 with node 2 isolated, one edge from 3 to 0, and a node 4
# whose row sums to -0.0.
ISOLATED = np.array([[0, 1, 0, 0, 0], [1, 0, 0, 0, 0], [0, 0, 0, 0, 0], [2, 0, 0, 0, 0], [0, 0, 0, 0, -0.0]])


def test_degree_factors_give_zero_for_a_node_of_degree_zero():
    degree = np.array([1.0, 1.0, 0.0, 2.0, 0.0])
    assert same_bits(quorvel.lapl_factors(ISOLATED), np.array([1.0, 1.0, 0.0, 1 / np.sqrt(2.0), 0.0]))
    assert same_bits(quorvel.norm_2_factors(ISOLATED.tolist()), np.array([1.0, 1.0, 0.0, 0.5, 0.0]))
    L = quorvel.norm_lapl_graph(ISOLATED, quorvel.lapl_factors(ISOLATED))
    P = quorvel.norm_2(ISOLATED, quorvel.norm_2_factors(ISOLATED))
    assert not np.isnan(L).any() and not np.isnan(P).any()
    assert not L[2].any() and not L[:, 2].any()
    assert np.array_equal(P.sum(axis=1), (degree > 0).astype(float))


def test_degree_factors_are_row_sums_and_leave_the_rest_to_the_arithmetic():
    W = np.array([[1.0, 3.0, np.nan], [0.0, 0.0, -4.0], [0.0, 2.0, 0.0]])
    assert same_bits(quorvel.norm_2_factors(W), np.array([np.nan, -0.25, 0.5]))
    with pytest.warns(RuntimeWarning, match="invalid"):
        assert same_bits(quorvel.lapl_factors(W), np.array([np.nan, np.nan, 1 / np.sqrt(2.0)]))


read_only = good.copy(order="F")
read_only.flags.writeable = False

# (name, W, d, out, error, message); d is None for chua_like_norm too, out
# "W" means out=W. Every message starts with the function called.
REFUSED = [
    ("complex", good * 1j, None, None, TypeError, "W must hold real numbers"),
    ("object", good.astype(object), None, None, TypeError, "W must hold real numbers"),
    ("text", [["a", "b"], ["c", "d"]], None, None, TypeError, "W must hold real numbers"),
    ("ragged", [[1.0, 2.0], [3.0]], None, None, ValueError, ": W must be an array"),
    ("not_square", np.zeros((2, 3)), None, None, ValueError, "square"),
    ("one_dimensional", np.zeros(4), None, None, ValueError, "square"),
    ("masked_matrix", np.ma.masked_array(good, mask=np.eye(3)), None, None, TypeError, "W is a masked array"),
    ("out_list", good, None, [[0.0] * 3] * 3, TypeError, "out must be a numpy.ndarray"),
    ("out_float32", good, None, np.zeros((3, 3), np.float32, order="F"), TypeError, "out must have dtype float64"),
    ("out_big_endian", good, None, np.zeros((3, 3), ">f8", order="F"), TypeError, "out must have dtype float64"),
    ("out_shape", good, None, np.zeros((2, 2), order="F"), ValueError, "out must have W's shape"),
    ("out_row_major", good, None, np.zeros((3, 3)), ValueError, "column-major"),
    ("out_strided", good, None, np.zeros((6, 6), order="F")[::2, ::2], ValueError, "column-major"),
    ("out_read_only", good, None, read_only, ValueError, "read-only"),
    ("out_masked", good, None, np.ma.zeros((3, 3), order="F"), TypeError, "out is a masked array"),
    ("in_place_row_major", np.ascontiguousarray(good), None, "W", ValueError, "column-major"),
    ("in_place_int64", np.asfortranarray(good, dtype=np.int64), None, "W", TypeError, "float64"),
    ("in_place_list", good.tolist(), None, "W", TypeError, "out must be a numpy.ndarray"),
    ("short_factors", good, [1.0, 2.0], None, ValueError, "one factor per node"),
    ("factor_table", good, np.ones((3, 2)), None, ValueError, "d must be a vector"),
    ("complex_factors", good, np.ones(3, dtype=complex), None, TypeError, "d must hold real numbers"),
    ("text_factors", good, ["a", "b", "c"], None, TypeError, "d must hold real numbers"),
    ("ragged_factors", good, [[1.0, 2.0], [3.0]], None, ValueError, ": d must"),
    ("masked_factors", good, np.ma.masked_array([1.0, 2.0, 3.0], mask=[0, 1, 0]), None, TypeError,
     "d is a masked array"),
    ("bad_factors_with_out", good, [1.0], np.full((3, 3), 7.0, order="F"), ValueError, "one factor per node"),
    ("nan_factor", good, [1.0, np.nan, 2.0], None, ValueError,
     r"d must hold no NaN, but d\[1\] is NaN \(1 NaN in all\)"),
    ("nan_factors_in_place", good, np.full((3, 1), np.nan), "W", ValueError, r"d\[0\] is NaN \(3 NaN in all\)"),
    ("no_threads", good, None, None, ValueError, "n_jobs must be a positive number"),
]


@pytest.mark.parametrize("name, W, d, out, error, says", REFUSED, ids=[case[0] for case in REFUSED])
def test_refused_before_the_library_is_called(name, W, d, out, error, says):
    W = copy.deepcopy(W)  # the call in place must not change the table's own
    out = W if isinstance(out, str) else out
    before = copy.deepcopy((W, out))
    factors, n_jobs = d if d is not None else [1, 1, 1], 0 if name == "no_threads" else 1
    calls = [("norm_2", lambda: quorvel.norm_2(W, factors, out=out, n_jobs=n_jobs)),
             ("norm_lapl_graph", lambda: quorvel.norm_lapl_graph(W, factors, out=out, n_jobs=n_jobs))]
    if d is None:
        calls.append(("chua_like_norm", lambda: quorvel.chua_like_norm(W, out=out, n_jobs=n_jobs)))
    for function, call in calls:
        with pytest.raises(error, match=says) as raised:
            call()
        assert str(raised.value).startswith(f"{function}: ")
    for argument, then in zip((W, out), before):
        assert unchanged(argument, then)


def unchanged(now, then):
    if isinstance(now, np.ndarray) and now.dtype.kind != "O":
        return now.shape == then.shape and now.tobytes() == then.tobytes()
    return np.array_equal(now, then) if isinstance(now, np.ndarray) else now == then


def test_factors_that_are_part_of_W_are_read_before_W_is_rewritten():
    for routine, expected in SCALINGS:
        W = np.asfortranarray(np.arange(1.0, 10.0).reshape(3, 3))
        want = expected(W.copy(), W[:, 0].copy())
        routine(W, W[:, 0], out=W)
        assert same_bits(W, want), routine.__name__


def test_unaligned_factors_are_taken_as_their_values():
    storage = np.zeros(4 * 8 + 1, dtype=np.uint8)
    d = np.frombuffer(storage.data, dtype=np.float64, count=4, offset=1)
    d[:] = [1.0, -2.0, 0.5, 3.0]
    assert not d.flags.aligned
    assert same_bits(quorvel.norm_2(np.ones((4, 4)), d), np.ones((4, 4)) * np.array([1.0, -2.0, 0.5, 3.0])[:, None])


def test_the_type_hints_of_the_api_resolve_without_scipy_networkx_or_igraph():
    script = ("import sys, typing, quorvel; "
              "[typing.get_type_hints(getattr(quorvel, name)) for name in quorvel.__all__ if name[0].islower() "
              "and name != '__version__']; "
              "print(*sorted(typing.get_type_hints(quorvel.chua_like_norm)), 'scipy' in sys.modules, "
              "'networkx' in sys.modules, 'igraph' in sys.modules)")
    output = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert output.stdout.split() == ["W", "form", "min_shared", "min_weight", "n_jobs", "neighbourhoods", "out",
                                     "progress", "return", "False", "False", "False"]
    assert (Path(quorvel.__file__).parent / "py.typed").is_file()


def test_the_namespace_shows_only_the_api():
    public = {name for name in dir(quorvel) if not name.startswith("_")} - {"distributed"}  # there once imported
    assert public == set(quorvel.__all__) - {"__version__"}


SOURCE_TREE = Path(__file__).resolve().parents[1]


def test_the_source_tree_imports_with_an_unknown_version():
    script = "import quorvel; print(quorvel.__version__, quorvel.__file__, quorvel.norm_2([[2.0]], [3.0])[0, 0])"
    environment = dict(os.environ, QUORVEL_LIBRARY=str(quorvel._library.PACKAGED_MODULE))
    output = subprocess.run([sys.executable, "-c", script], cwd=SOURCE_TREE, env=environment, capture_output=True,
                            text=True, check=True)
    assert output.stdout.split() == ["0+unknown", str(SOURCE_TREE / "quorvel" / "__init__.py"), "6.0"]


def test_a_version_that_cannot_be_read_is_a_clear_error(tmp_path):
    (tmp_path / "CMakeLists.txt").write_text("project(Quorvel LANGUAGES C CXX)\n")
    environment = dict(os.environ, QUORVEL_SOURCE_DIR=str(tmp_path))
    output = subprocess.run([sys.executable, "setup.py", "--version"], cwd=SOURCE_TREE, env=environment,
                            capture_output=True, text=True)
    assert output.returncode != 0
    assert "cannot read the library's version from" in output.stderr


@pytest.fixture
def module_copy(tmp_path):
    """A copy of the carried module at a path of its own; the default
    library is restored afterwards."""
    copy = tmp_path / "copy" / MODULE_FILE
    copy.parent.mkdir()
    shutil.copyfile(quorvel._library.PACKAGED_MODULE, copy)
    yield str(copy)
    quorvel.load(quorvel._library.PACKAGED_MODULE)


def test_the_package_carries_its_module(monkeypatch):
    monkeypatch.delenv(quorvel._library.ENVIRONMENT_VARIABLE, raising=False)
    assert quorvel.load().path == str(quorvel._library.PACKAGED_MODULE)


def test_an_explicit_path_comes_first_and_becomes_the_default(monkeypatch, module_copy):
    monkeypatch.setenv(quorvel._library.ENVIRONMENT_VARIABLE, "/nowhere/libQuorvel.so")
    loaded = quorvel.load(module_copy)
    assert loaded.path == module_copy
    assert quorvel.library() is loaded
    assert quorvel.chua_like_norm(np.ones((2, 2)))[0, 1] == 0.6400000000000001


def test_the_environment_variable_comes_before_the_carried_module(monkeypatch, module_copy):
    monkeypatch.setenv(quorvel._library.ENVIRONMENT_VARIABLE, module_copy)
    assert quorvel.load().path == module_copy


def test_the_system_loader_comes_last(module_copy):
    environment = {key: value for key, value in os.environ.items() if key != quorvel._library.ENVIRONMENT_VARIABLE}
    environment["LD_LIBRARY_PATH"] = os.path.dirname(module_copy)
    script = ("import pathlib, quorvel; quorvel._library.PACKAGED_MODULE = pathlib.Path('/nowhere/module'); "
              "print(quorvel.load().path)")
    output = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True,
                            check=True)
    assert output.stdout.strip() == MODULE_FILE


@pytest.mark.parametrize("path, says", [("/nowhere/libQuorvel.so", "/nowhere/libQuorvel.so"),
                                        ("libc.so.6", "not a Quorvel module")])
def test_what_is_not_the_module_is_a_clear_error(path, says):
    with pytest.raises(quorvel.LibraryNotFound, match=says):
        quorvel.load(path)
