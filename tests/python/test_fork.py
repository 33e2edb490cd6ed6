"""A process forked after the index ran OpenMP teams (multiprocessing's "fork" start method, a
server that forks its workers) still adds, builds and searches with teams. Each case runs in a
child interpreter, so that a worker that never finishes shows as a failure after the timeout."""
import subprocess
import sys

PROGRAM = """
import multiprocessing, os
import numpy as np
import tarvo

team = min(4, os.cpu_count() or 1)
tarvo.set_num_threads(team)
rows = np.random.default_rng(1).uniform(-1.0, 1.0, (600, 16)).astype(np.float32)

def ready(index_type):
    index = tarvo.Tarvo(16, 16, 32, 60, 0, "L2", "RNNDescent", index_type)
    assert index.add(len(rows), rows, 20, 0, 1) == 0
    assert index.buildSearcher() == 0
    return index

def answers(index):
    distances = np.zeros((20, 10), np.float32)
    labels = np.full((20, 10), -1, np.int64)
    assert index.search(20, rows[:20], 10, distances, labels, team) == 0
    return labels.tolist()

index = ready("HNSW")
expected = answers(index)  # the main thread now keeps a pool of OpenMP workers

def search(_):
    return answers(index)

def build(index_type):
    return answers(ready(index_type))[0][0]

with multiprocessing.get_context("fork").Pool(2) as pool:
    assert pool.map(search, range(4)) == [expected] * 4
    assert pool.map(build, ["SSG", "HNSW"]) == [0, 0]
print("ok")
"""


def test_forked_workers_search_and_build_with_teams():
    done = subprocess.run([sys.executable, "-c", PROGRAM], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.endswith("ok\n"), (done.returncode, done.stderr[-800:])
