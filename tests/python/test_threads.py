"""Searches of one index from several Python threads at once, each search on its own thread
with the interpreter lock released: every code kind, with and without early stopping, answers
each thread as it answers one. scripts/test.sh also runs this file under ThreadSanitizer."""

import threading

import numpy as np
import pytest

import tarvo
from conftest import LEVELS, built_index, new_index, search

THREADS = 4
PASSES = 3


@pytest.mark.parametrize("early_stopping", [False, True])
@pytest.mark.parametrize("level", sorted(LEVELS))
def test_threads_searching_one_index_get_what_one_thread_gets(data, queries, level, early_stopping):
    index = built_index(data, "SSG", level)
    if early_stopping:
        assert index.setEarlyStoppingParams(3, 4) == 0
    alone = search(index, queries)
    answers = [[] for _ in range(THREADS)]
    start = threading.Barrier(THREADS)

    def searcher(t):
        start.wait()
        for _ in range(PASSES):
            answers[t].append(search(index, queries))

    threads = [threading.Thread(target=searcher, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for t in range(THREADS):
        assert len(answers[t]) == PASSES
        for labels, distances in answers[t]:
            np.testing.assert_array_equal(labels, alone[0])
            np.testing.assert_array_equal(distances, alone[1])


REPLACEMENTS = 100


@pytest.mark.parametrize("replace", ["load", "loadGraph", "deserialize", "setEf"])
def test_searches_beside_calls_that_replace_the_searcher_answer_from_a_whole_index(
        data, queries, tmp_path, replace):
    """A call that replaces or tunes the searcher waits for the searches running on the object,
    and searches started meanwhile wait for it: every search answers from one whole index (here
    always the same one), none from a searcher being released."""
    built = new_index("HNSW")
    assert built.add(len(data), data, level=1) == 0
    assert built.saveGraph(str(tmp_path / "graph")) == 0
    assert built.buildSearcher() == 0
    assert built.save(str(tmp_path / "index")) == 0
    blob = built.serialize()
    index = tarvo.Tarvo(False, 1)
    assert index.load(str(tmp_path / "index")) == 0  # ef 32, as after every replacement below
    calls = {
        "load": lambda: index.load(str(tmp_path / "index")),
        "loadGraph": lambda: index.loadGraph(str(tmp_path / "graph")),
        "deserialize": lambda: index.deserialize(blob),
        "setEf": lambda: index.setEf(32),
    }
    alone = search(index, queries)
    done = threading.Event()
    answers = [[] for _ in range(THREADS)]

    def searcher(t):
        while not done.is_set():
            answers[t].append(search(index, queries))

    threads = [threading.Thread(target=searcher, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    try:
        for _ in range(REPLACEMENTS):
            assert calls[replace]() == 0
    finally:
        done.set()
        for thread in threads:
            thread.join()
    for t in range(THREADS):
        assert answers[t]
        for labels, distances in answers[t]:
            np.testing.assert_array_equal(labels, alone[0])
            np.testing.assert_array_equal(distances, alone[1])


SEARCHES = 20


def test_constructors_beside_searches_wait_for_them(data, queries):
    """A constructor writes the process-wide NUMA mode that every search reads: it waits for the
    searches running on any index, and searches started meanwhile wait for it (ThreadSanitizer
    reports the write otherwise)."""
    index = built_index(data)
    alone = search(index, queries)
    done = threading.Event()
    answers = []

    def searcher():
        while not done.is_set():
            answers.append(search(index, queries))

    thread = threading.Thread(target=searcher)
    thread.start()
    try:
        while len(answers) < SEARCHES and thread.is_alive():  # each search beside a constructor
            tarvo.Tarvo(False, 1)
    finally:
        done.set()
        thread.join()
    assert len(answers) >= SEARCHES
    for labels, distances in answers:
        np.testing.assert_array_equal(labels, alone[0])
        np.testing.assert_array_equal(distances, alone[1])
