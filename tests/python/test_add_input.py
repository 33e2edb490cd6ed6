"""The array that add hands to the engine, which reads it again in buildSearcher and saveGraph:
the index keeps it alive, also when add had to convert the caller's object."""

import gc
import sys

import numpy as np
import pytest

import tarvo
from conftest import DIM, search, vectors

N_ROWS = 100

CONVERSIONS = {
    "float64": lambda v: v.astype(np.float64),
    "list": lambda v: v.tolist(),
    "strided view": lambda v: np.repeat(v, 2, axis=0)[::2],
    "own float32": lambda v: v.copy(),
}


def scribble():
    """Allocates and fills memory of the size of the dropped arrays, so that a read of freed
    memory finds other values."""
    return [np.full((600, DIM), 1e6, dtype=np.float64) for _ in range(8)]


def assert_rows_find_themselves(index, data):
    assert index.setEf(64) == 0
    labels, distances = search(index, data[:50], k=1)
    assert np.array_equal(labels[:, 0], np.arange(50))
    assert np.all(distances[:, 0] == 0)


@pytest.mark.parametrize("kind", sorted(CONVERSIONS))
def test_build_searcher_reads_the_added_rows_after_the_caller_dropped_them(kind):
    data = vectors(seed=4)
    index = tarvo.Tarvo(DIM, 32, 64, 60)
    source = CONVERSIONS[kind](data)
    assert index.add(len(data), source) == 0
    del source
    gc.collect()
    garbage = scribble()
    assert index.buildSearcher() == 0
    del garbage
    assert_rows_find_themselves(index, data)


def test_save_graph_writes_the_added_rows_after_the_caller_dropped_them(tmp_path):
    data = vectors(seed=5)
    index = tarvo.Tarvo(DIM, 32, 64, 60)
    assert index.add(len(data), data.astype(np.float64)) == 0
    gc.collect()
    garbage = scribble()
    assert index.saveGraph(str(tmp_path / "graph")) == 0
    del garbage
    loaded = tarvo.Tarvo(False, 1)
    assert loaded.loadGraph(str(tmp_path / "graph")) == 0
    assert_rows_find_themselves(loaded, data)


@pytest.mark.parametrize("shape", [(N_ROWS, 2 * DIM), (DIM, N_ROWS), (N_ROWS, 4, DIM // 4)])
def test_matrix_rows_must_have_the_index_dimension(shape):
    index = tarvo.Tarvo(DIM, 32, 64, 60)
    rows = np.zeros(shape, np.float32)
    with pytest.raises(ValueError, match=r"input of shape \(.*\) does not hold rows of the index dimension 16"):
        index.add(N_ROWS, rows)


def test_flat_array_holds_the_rows_one_after_another():
    data = vectors(seed=6)
    index = tarvo.Tarvo(DIM, 32, 64, 60)
    assert index.add(len(data), data.ravel()) == 0
    assert index.buildSearcher() == 0
    assert_rows_find_themselves(index, data)


def test_index_keeps_the_array_only_while_the_engine_reads_it(tmp_path, printed):
    data = vectors(seed=7)
    before = sys.getrefcount(data)
    refused = tarvo.Tarvo(DIM, 5, 64, 60)  # R below the least the builder takes
    assert refused.add(len(data), data) == -1
    assert sys.getrefcount(data) == before
    index = tarvo.Tarvo(DIM, 32, 64, 60)
    assert index.add(len(data), data) == 0
    assert sys.getrefcount(data) == before + 1
    assert index.add(len(data), data) == -1  # a second add is refused and keeps nothing more
    assert sys.getrefcount(data) == before + 1
    other = tarvo.Tarvo(DIM, 32, 64, 60)
    assert other.add(len(data), data) == 0 and other.buildSearcher() == 0
    assert other.save(str(tmp_path / "index")) == 0
    assert sys.getrefcount(data) == before + 1  # other's searcher holds its own copy
    assert index.load(str(tmp_path / "index")) == 0  # the loaded index replaces the added rows
    assert sys.getrefcount(data) == before
    printed()


def refused_rows():
    rows = vectors(seed=8)
    rows[3, 3] = np.nan
    return rows


# Adds refused before any replica builds a graph over the array.
REFUSALS = {
    "rows": lambda index, data: index.add(len(data), refused_rows()),
    "level": lambda index, data: index.add(len(data), data, level=4),
    "consecutive": lambda index, data: index.add(len(data), data, consecutive=0),
}


@pytest.mark.parametrize("numa", [False, True])
@pytest.mark.parametrize("refusal", sorted(REFUSALS))
def test_refused_add_keeps_nothing_in_either_numa_mode(printed, numa, refusal):
    data = vectors(seed=7)
    try:
        index = tarvo.Tarvo(DIM, 32, 64, 60, numa_enabled=numa, numa_nodes_number=1)
        before = sys.getrefcount(data)
        for _ in range(3):
            assert REFUSALS[refusal](index, data) == -1
        assert sys.getrefcount(data) == before
        assert index.add(len(data), data) == 0
        for _ in range(3):
            assert index.add(len(data), data) == -1  # a second add is refused and keeps nothing more
        assert sys.getrefcount(data) == before + 1
        assert index.buildSearcher() == 0
        assert sys.getrefcount(data) == before
    finally:
        tarvo.Tarvo(False, 1)  # NUMA mode off again for the indexes of later tests
    printed()


class FinalizedRows(np.ndarray):
    """Rows whose finalizer makes a call on the index they were added to."""
    call = None
    answers = []

    def __del__(self):
        FinalizedRows.answers.append(FinalizedRows.call())


def search_one(index, path):
    distances, labels = np.zeros((1, 1), np.float32), np.zeros((1, 1), np.int64)
    return index.search(1, np.zeros(DIM, np.float32), 1, distances, labels, 1)


# What the finalizer of the released rows calls on their index, and what that call returns: once
# a searcher is there, add (whose rows pass through the index's list of added arrays) and
# buildSearcher are refused.
FINALIZER_CALLS = {
    "search": (search_one, 0),
    "add": (lambda index, path: index.add(N_ROWS, vectors(N_ROWS, seed=9), 4), -1),
    "buildSearcher": (lambda index, path: index.buildSearcher(), -1),
    "load": (lambda index, path: index.load(path), 0),
}


@pytest.mark.parametrize("release", ["buildSearcher", "load"])
@pytest.mark.parametrize("call", sorted(FINALIZER_CALLS))
def test_finalizer_of_the_released_array_may_call_the_index(tmp_path, printed, release, call):
    """The index drops the added array after the call that made the engine stop reading it, not
    inside it, and no longer lists it then: a finalizer that runs finds the index free to use,
    also to take new rows or to drop its arrays again."""
    path = str(tmp_path / "index")
    saved = tarvo.Tarvo(DIM, 32, 64, 60)
    assert saved.add(N_ROWS, vectors(N_ROWS), 4) == 0 and saved.buildSearcher() == 0
    assert saved.save(path) == 0
    index = tarvo.Tarvo(DIM, 32, 64, 60)
    data = np.ndarray.__new__(FinalizedRows, (N_ROWS, DIM), np.float32)  # owns its rows
    data[...] = vectors(N_ROWS)
    function, expected = FINALIZER_CALLS[call]
    FinalizedRows.call = lambda: function(index, path)
    FinalizedRows.answers = []
    assert index.add(N_ROWS, data, 4) == 0
    del data
    assert FinalizedRows.answers == []  # the index keeps the rows
    calls = {"buildSearcher": index.buildSearcher, "load": lambda: index.load(path)}
    assert calls[release]() == 0
    assert FinalizedRows.answers == [expected]
    assert search_one(index, path) == 0
    del index, function
    FinalizedRows.call = None
    gc.collect()  # the index and what it still holds are released whole
    printed()
