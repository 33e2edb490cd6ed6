"""A process forked after the index ran OpenMP teams (multiprocessing's "fork" start method, a
server that forks its workers) still adds, builds and searches with teams. Each case runs in a
child interpreter, so that a worker that never finishes shows as a failure after the timeout."""
import os
import subprocess
import sys

import pytest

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


SEARCHING_WHILE_FORKED = """
import os, threading, time
import numpy as np
import tarvo

rows = np.random.default_rng(1).uniform(-1.0, 1.0, (2000, 16)).astype(np.float32)
index = tarvo.Tarvo(16, 16, 32, 60, 0, "L2", "RNNDescent", "HNSW")
assert index.add(len(rows), rows) == 0 and index.buildSearcher() == 0
queries = np.repeat(rows[:200], 50, axis=0)  # each search takes a while
stop = threading.Event()

def search():
    distances = np.zeros((len(queries), 10), np.float32)
    labels = np.zeros((len(queries), 10), np.int64)
    while not stop.is_set():
        index.search(len(queries), queries, 10, distances, labels, 1)

searcher = threading.Thread(target=search)
searcher.start()
time.sleep(0.3)
for _ in range(3):
    pid = os.fork()
    if pid == 0:
        tarvo.Tarvo(16, 16, 32, 60, 0, "L2", "RNNDescent", "HNSW")
        index.setEf(20)
        os._exit(0)
    assert os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) == 0
stop.set()
searcher.join()
print("ok")
"""


def test_a_child_forked_while_another_thread_searches_makes_and_changes_indexes():
    done = subprocess.run([sys.executable, "-c", SEARCHING_WHILE_FORKED], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.endswith("ok\n"), (done.returncode, done.stderr[-800:])


TEAM_SIZE_IN_CHILD = """
import os
import numpy as np
import tarvo

rows = np.random.default_rng(1).uniform(-1.0, 1.0, (600, 16)).astype(np.float32)
tarvo.set_num_threads(3)
index = tarvo.Tarvo(16, 16, 32, 60, 0, "L2", "RNNDescent", "HNSW")
assert index.add(len(rows), rows) == 0 and index.buildSearcher() == 0
for team in (1, 2):
    pid = os.fork()
    if pid == 0:
        tarvo.set_num_threads(team)
        child = tarvo.Tarvo(16, 16, 32, 60, 0, "L2", "RNNDescent", "HNSW")
        assert child.add(len(rows), rows) == 0
        # This thread, the one that runs its calls, and the rest of the team.
        os._exit(0 if len(os.listdir("/proc/self/task")) == team + 1 else 1)
    assert os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) == 0, team
print("ok")
"""


def test_set_num_threads_sizes_the_teams_of_a_forked_child():
    if (os.cpu_count() or 1) < 3:
        pytest.skip("a team of two is the default here")
    done = subprocess.run([sys.executable, "-c", TEAM_SIZE_IN_CHILD], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.endswith("ok\n"), (done.returncode, done.stderr[-800:])


SEARCHING_AT_EXIT = """
import sys, threading, time
import numpy as np
import tarvo

rows = np.random.default_rng(1).uniform(-1.0, 1.0, (2000, 16)).astype(np.float32)
index = tarvo.Tarvo(16, 16, 32, 60, 0, "L2", "RNNDescent", "HNSW")
assert index.add(len(rows), rows) == 0 and index.buildSearcher() == 0
queries = np.repeat(rows[:200], 50, axis=0)

def search():
    distances = np.zeros((len(queries), 10), np.float32)
    labels = np.zeros((len(queries), 10), np.int64)
    while True:
        index.search(len(queries), queries, 10, distances, labels, 2)

threading.Thread(target=search, daemon=True).start()
time.sleep(0.3)
sys.exit(0)
"""


def test_the_interpreter_ends_cleanly_while_a_daemon_thread_searches():
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", SEARCHING_AT_EXIT], capture_output=True,
                              text=True, timeout=120)
        assert done.returncode == 0, (done.returncode, done.stderr[-800:])
