"""The installed Python package against the module it carries: results bit
for bit, refusals that leave the caller's data alone, and the ways of
finding the module."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import quorvel


def same_bits(a, b):
    """Bit for bit, but NaN matches NaN: its sign and payload are not specified."""
    nan = np.isnan(a)
    return (a.shape == b.shape and np.array_equal(nan, np.isnan(b))
            and np.array_equal(np.where(nan, 0.0, a).view(np.uint64), np.where(nan, 0.0, b).view(np.uint64)))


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
    assert quorvel.chua_like_norm(W) is W
    assert same_bits(W, expected)


def test_pair_weights_round_each_quotient_first():
    W = np.ones((2, 2), order="F")
    quorvel.chua_like_norm(W)
    assert W[0, 1] == W[1, 0] == 0.6400000000000001


@pytest.mark.parametrize("n", [1, 2, 33])
def test_scaling_matches_numpy_bit_for_bit(n):
    random = np.random.default_rng(n)
    W = np.asfortranarray(random.normal(size=(n, n)))
    d = random.normal(size=n)
    d[0] = np.nan if n > 2 else d[0]

    rows = W.copy(order="F")
    assert quorvel.norm_2(rows, d) is rows
    assert same_bits(rows, W * d[:, None])

    both = W.copy(order="F")
    assert quorvel.norm_lapl_graph(both, d) is both
    assert same_bits(both, (W * d[:, None]) * d[None, :])


def test_factor_order_shows_in_the_last_bit():
    W = np.asfortranarray([[1.0, 0.1], [0.1, 1.0]])
    quorvel.norm_lapl_graph(W, [3, 7])
    assert W[1, 0] == 2.1 and W[0, 1] == 2.1000000000000005


def test_factors_may_be_any_real_sequence():
    W = np.asfortranarray([[1.0, 2.0], [3.0, 4.0]])
    quorvel.norm_2(W, [10, 100])
    assert W.tolist() == [[10.0, 20.0], [300.0, 400.0]]


good = np.asfortranarray(np.arange(9.0).reshape(3, 3))
read_only = good.copy(order="F")
read_only.flags.writeable = False

REFUSED = [
    ("list", [[1.0, 2.0], [3.0, 4.0]], None, TypeError, "numpy.ndarray"),
    ("float32", np.asfortranarray(good, dtype=np.float32), None, TypeError, "float64"),
    ("int64", np.asfortranarray(good, dtype=np.int64), None, TypeError, "float64"),
    ("big_endian", np.asfortranarray(good, dtype=">f8"), None, TypeError, "float64"),
    ("not_square", np.asfortranarray(np.zeros((2, 3))), None, ValueError, "square"),
    ("one_dimensional", np.zeros(4), None, ValueError, "square"),
    ("row_major", np.ascontiguousarray(good), None, ValueError, "column-major"),
    ("strided", np.asfortranarray(np.zeros((6, 6)))[::2, ::2], None, ValueError, "column-major"),
    ("read_only", read_only, None, ValueError, "read-only"),
    ("short_factors", good, [1.0, 2.0], ValueError, "one factor per node"),
    ("matrix_of_factors", good, np.ones((3, 1)), ValueError, "vector"),
    ("complex_factors", good, np.ones(3, dtype=complex), TypeError, "real"),
    ("text_factors", good, ["a", "b", "c"], TypeError, "real"),
    ("ragged_factors", good, [[1.0, 2.0], [3.0]], ValueError, "^d must"),
    ("masked_matrix", np.ma.masked_array(good, mask=np.eye(3)), None, TypeError, "W is a masked array"),
    ("masked_factors", good, np.ma.masked_array([1.0, 2.0, 3.0], mask=[0, 1, 0]), TypeError, "d is a masked array"),
]


@pytest.mark.parametrize("name, W, d, error, says", REFUSED, ids=[case[0] for case in REFUSED])
def test_refused_before_the_library_is_called(name, W, d, error, says):
    before = np.array(W, copy=True)
    calls = [lambda: quorvel.norm_2(W, d), lambda: quorvel.norm_lapl_graph(W, d)]
    if d is None:
        calls.append(lambda: quorvel.chua_like_norm(W))
    else:
        W = W.copy(order="F")  # the matrix is fine; the factors are not
        before = W.copy(order="F")
    for call in calls:
        with pytest.raises(error, match=says):
            call()
    assert np.array_equal(np.asarray(W), before, equal_nan=True)


def test_factors_that_are_part_of_W_are_read_before_W_is_rewritten():
    for routine, expected in [(quorvel.norm_2, lambda W, d: W * d[:, None]),
                              (quorvel.norm_lapl_graph, lambda W, d: (W * d[:, None]) * d[None, :])]:
        W = np.asfortranarray(np.arange(1.0, 10.0).reshape(3, 3))
        want = expected(W.copy(), W[:, 0].copy())
        routine(W, W[:, 0])
        assert same_bits(W, want), routine.__name__


def test_unaligned_factors_are_taken_as_their_values():
    storage = np.zeros(4 * 8 + 1, dtype=np.uint8)
    d = np.frombuffer(storage.data, dtype=np.float64, count=4, offset=1)
    d[:] = [1.0, -2.0, 0.5, 3.0]
    assert not d.flags.aligned
    W = np.asfortranarray(np.ones((4, 4)))
    quorvel.norm_2(W, d)
    assert same_bits(W, np.ones((4, 4)) * np.array([1.0, -2.0, 0.5, 3.0])[:, None])


@pytest.fixture
def module_copy(tmp_path):
    """A copy of the carried module at a path of its own; the default
    library is restored afterwards."""
    copy = tmp_path / "copy" / quorvel.SYSTEM_NAME
    copy.parent.mkdir()
    shutil.copyfile(quorvel.PACKAGED_MODULE, copy)
    yield str(copy)
    quorvel.load(quorvel.PACKAGED_MODULE)


def test_the_package_carries_its_module(monkeypatch):
    monkeypatch.delenv(quorvel.ENVIRONMENT_VARIABLE, raising=False)
    assert quorvel.load().path == str(quorvel.PACKAGED_MODULE)


def test_an_explicit_path_comes_first_and_becomes_the_default(monkeypatch, module_copy):
    monkeypatch.setenv(quorvel.ENVIRONMENT_VARIABLE, "/nowhere/libQuorvel.so")
    loaded = quorvel.load(module_copy)
    assert loaded.path == module_copy
    assert quorvel.library() is loaded
    W = np.ones((2, 2), order="F")
    assert quorvel.chua_like_norm(W)[0, 1] == 0.6400000000000001


def test_the_environment_variable_comes_before_the_carried_module(monkeypatch, module_copy):
    monkeypatch.setenv(quorvel.ENVIRONMENT_VARIABLE, module_copy)
    assert quorvel.load().path == module_copy


def test_the_system_loader_comes_last(module_copy):
    environment = {key: value for key, value in os.environ.items() if key != quorvel.ENVIRONMENT_VARIABLE}
    environment["LD_LIBRARY_PATH"] = os.path.dirname(module_copy)
    script = ("import pathlib, quorvel; quorvel.PACKAGED_MODULE = pathlib.Path('/nowhere/module'); "
              "print(quorvel.load().path)")
    output = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True,
                            check=True)
    assert output.stdout.strip() == quorvel.SYSTEM_NAME


@pytest.mark.parametrize("path, says", [("/nowhere/libQuorvel.so", "/nowhere/libQuorvel.so"),
                                        ("libc.so.6", "not a Quorvel module")])
def test_what_is_not_the_module_is_a_clear_error(path, says):
    with pytest.raises(quorvel.LibraryNotFound, match=says):
        quorvel.load(path)
