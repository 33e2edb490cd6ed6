"""Searches over data that is hard for graph construction: repeated rows, all-zero rows, inner
products of vectors whose norms differ widely. Results stay well formed whatever the graph reaches;
recall is asked for only where the graph type is meant to keep it."""

import numpy as np
import pytest

import tarvo
from conftest import GRAPH_TYPES, LEVELS

K = 10


def build(data, index_type, level, metric="L2", R=16, L=40):
    index = tarvo.Tarvo(data.shape[1], R, L, 60, metric=metric, index_type=index_type)
    assert index.add(len(data), data, level=level) == 0
    assert index.buildSearcher() == 0
    return index


def run(index, queries, k, ef):
    assert index.setEf(ef) == 0
    distances = np.full((len(queries), k), np.nan, dtype=np.float32)
    labels = np.full((len(queries), k), -1, dtype=np.int64)
    assert index.search(len(queries), queries, k, distances, labels, 1) == 0
    return labels, distances


def near_copies(kind, rng):
    """(rows, k) of a data set made mostly of repeated vectors."""
    if kind == "all one vector":
        return np.tile(rng.standard_normal(8).astype(np.float32), (300, 1)), K
    if kind == "two vectors":
        return np.repeat(rng.standard_normal((2, 8)).astype(np.float32), 150, axis=0), K
    if kind == "five vectors, k = every row":
        return rng.standard_normal((5, 8)).astype(np.float32)[rng.integers(0, 5, 300)], 300
    if kind == "90 % one vector":
        rows = rng.standard_normal((300, 8)).astype(np.float32)
        rows[rng.choice(300, 270, replace=False)] = rng.standard_normal(8)
        return rows, K
    raise ValueError(kind)


@pytest.mark.parametrize("level", sorted(LEVELS))
@pytest.mark.parametrize("index_type", GRAPH_TYPES)
@pytest.mark.parametrize("kind", ["all one vector", "two vectors", "five vectors, k = every row",
                                  "90 % one vector"])
def test_results_over_repeated_rows_are_well_formed(kind, index_type, level):
    rng = np.random.default_rng(5)
    data, k = near_copies(kind, rng)
    index = build(data, index_type, level)
    queries = np.vstack([data[:20], rng.standard_normal((5, 8)).astype(np.float32)])
    labels, distances = run(index, queries, k, len(data))
    for row, dist in zip(labels, distances):
        found = int((row >= 0).sum())
        assert found >= 1
        assert np.all(row[:found] >= 0) and np.all(row[found:] == -1)  # -1 only after the results
        assert np.all(row[:found] < len(data))
        assert len(set(row[:found].tolist())) == found                 # no row twice
        assert not np.isnan(dist[:found]).any()
        assert np.all(np.diff(dist[:found]) >= 0)                      # nearest first
    # A query that is a row finds a copy of itself first (distance 0 in every code kind).
    for q in range(20):
        assert np.array_equal(data[labels[q, 0]], data[q])


@pytest.mark.parametrize("zero_rows, index_types", [
    (15, ("SSG", "NSG", "TSDG", "HNSW")),  # fewer copies than R: every graph type keeps its recall
    (40, ("HNSW",)),                       # more copies than R: only HNSW is meant to keep it
])
def test_all_zero_rows_among_centred_rows(zero_rows, index_types):
    rng = np.random.default_rng(2)
    data = np.vstack([rng.standard_normal((1500, 16)), np.zeros((zero_rows, 16))]).astype(np.float32)
    rng.shuffle(data)
    queries = rng.standard_normal((50, 16)).astype(np.float32)
    exact = ((queries[:, None, :].astype(np.float64) - data[None]) ** 2).sum(axis=2)
    truth = np.sort(exact, axis=1)[:, K - 1]
    for index_type in index_types:
        labels, _ = run(build(data, index_type, 0), queries, K, 200)
        hits = sum(int((exact[i, labels[i]] <= truth[i] + 1e-6).sum()) for i in range(len(queries)))
        assert hits / (len(queries) * K) >= 0.95, index_type


@pytest.mark.parametrize("level", [1, 2])
def test_inner_product_codes_find_the_neighbours_of_a_query_brought_to_the_vectors_scale(level):
    rng = np.random.default_rng(3)
    data = rng.standard_normal((1500, 16))
    data /= np.linalg.norm(data, axis=1, keepdims=True)
    data = (data * 10 ** (rng.random((1500, 1)) * 3)).astype(np.float32)  # norms 1 to 1,000
    queries = rng.standard_normal((50, 16)).astype(np.float32)             # norms about 4
    truth = np.argsort(-(queries @ data.T), axis=1)[:, :K]
    scaled = queries * (np.abs(data).max() / np.abs(queries).max(axis=1, keepdims=True))
    labels, distances = run(build(data, "HNSW", level, metric="IP"), scaled.astype(np.float32), K, 200)
    hits = sum(len(set(labels[i]) & set(truth[i])) for i in range(len(queries)))
    assert hits / (len(queries) * K) >= 0.9
    assert np.all(np.diff(distances, axis=1) >= 0)
