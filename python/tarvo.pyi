"""Graph-based approximate nearest-neighbour search over dense float vectors."""

from typing import overload

import numpy as np
import numpy.typing as npt

def set_num_threads(num_threads: int) -> None:
    """Sets the OpenMP team size of the calling thread, which add's graph build uses."""

class Tarvo:
    """One index. Methods return 0 on success and -1 on failure (the reason printed); arguments
    of the wrong kind or shape raise TypeError, ValueError or IndexError, and running out of
    memory raises MemoryError in buildSearcher, and may in the loads, the saves and a search with
    num_threads 1. Paths are str (or bytes) of at most 199 bytes once encoded as UTF-8; pass a
    pathlib.Path as str(path). An index is neither pickled nor copied (pickle, copy.copy and
    copy.deepcopy raise TypeError): save or serialize it instead.

    Output: the engine writes the reasons of failures, and the progress lines of the
    constructors, add, buildSearcher, the saves, serialize and the loads (on success too), to
    file descriptor 1 itself: sys.stdout and contextlib.redirect_stdout do not see them.

    Threads: search lets other Python threads run, and searches of one index may run in several
    threads at once. Every other method keeps all Python threads waiting while it runs (add for
    the whole graph build); add, buildSearcher, load, loadGraph, deserialize, setEf and
    setEarlyStoppingParams also wait for the searches running on the index, and searches started
    meanwhile wait for them. Constructing an index sets the NUMA mode of every index, so it waits
    in the same way for the searches running on any index. A thread that searched n rows with
    num_threads above 1 keeps min(n, num_threads) - 1 idle OpenMP threads until it ends, and each
    of those threads and the caller keeps up to N / 4 bytes of working memory (N the size of the
    largest index it has searched), besides about 10 to 30 bytes per candidate of the largest
    max(ef, k) it has searched with, until it ends."""

    @overload
    def __init__(self, K_features: int, R: int, L: int, A: int, graph_opt_iter: int = 0,
                 metric: str = "L2", init_builder_type: str = "RNNDescent",
                 index_type: str = "SSG", numa_enabled: bool = False,
                 numa_nodes_number: int = 1) -> None:
        """An index of K_features-dimensional vectors (1 to 2999); degree R (11 to 499 for
        SSG, NSG and TSDG; 10 to 1001 for HNSW, whose M is R / 2), candidate list L (11 to
        1999; for HNSW the larger of M and L), and for SSG, NSG and TSDG the angle A in degrees
        (1 to 360) and graph_opt_iter MagicLink rounds (0 to 30); metric
        "L2" or "IP", init_builder_type "RNNDescent" or "NNDescent", index_type "SSG", "NSG",
        "TSDG" or "HNSW". Only numa_nodes_number is checked here (below 1 raises ValueError): add
        refuses a value out of range with -1. The NUMA mode and node count (at least 1) are
        process-wide and read by every call of every index: an index made in the other mode
        refuses its calls until the mode is set back (getNTotal and getDim answer 0 meanwhile)."""
    @overload
    def __init__(self, numa_enabled: bool, numa_nodes_number: int, /) -> None:
        """An empty index for load, deserialize or loadGraph (positional arguments only; the
        first must be a bool)."""
    def add(self, n: int, input: npt.ArrayLike, consecutive: int = 20, reorder: int = 0,
            level: int = 0) -> int:
        """Builds the graph over the first n rows of input (converted to float32; a matrix's rows
        must have the index's dimension, a flat array holds the rows one after another), in
        chunks of 2**consecutive rows (1 to 31), renumbered for locality when reorder is 1; level
        0 FP32, 1 SQ8U, 2 SQ4U or 3 FP16 chooses the searcher's codes. A C-contiguous float32
        ndarray is used in place, not copied: buildSearcher and saveGraph read it again, so it
        must not change until they have run (any other input was copied by add). Rows that hold
        a NaN or an infinity (also float64 values beyond the float32 range) are refused with -1."""
    def search(self, n: int, query: npt.ArrayLike, k: int, distances: npt.NDArray[np.float32],
               labels: npt.NDArray[np.int64], num_threads: int) -> int:
        """Writes up to k (1 to getNTotal()) nearest rows of every query row into distances and
        labels (C-contiguous ndarrays of at least rows x k elements, filled in place: query i's
        results at flat positions i * k to i * k + k - 1, so give them the shape (rows, k)) with
        num_threads threads, at most the machine's hardware threads; n is not used. Each row is
        nearest first; a distance is the squared Euclidean distance ("L2") or the negated inner
        product ("IP"), computed from the float vectors except with FP16 codes (level 3), whose
        distances are those of the codes. A query is one row (1-D) or a matrix of rows (2-D); one
        of 3 or more dimensions prints a line and only its first row is searched. Slots past a
        query's last result keep their values: fill labels with -1 first."""
    def buildSearcher(self) -> int:
        """Makes the index searchable after add."""
    def save(self, path: str | bytes) -> int:
        """Writes the index file at path. The new file is written beside it (path.tmp-<pid>-<n>;
        for a symbolic link, beside and named after the file it leads to) and renamed over it: a
        process killed while it saves leaves that file behind."""
    def saveGraph(self, path: str | bytes) -> int:
        """Writes the graph file at path (after add, before buildSearcher)."""
    def load(self, path: str | bytes) -> int:
        """Replaces the index by the index file at path."""
    def loadGraph(self, path: str | bytes, level: int = -1) -> int:
        """Replaces the index by the graph file at path and builds its searcher, at the file's
        level (-1) or the one given."""
    def serialize(self) -> npt.NDArray[np.uint8]:
        """The index as bytes (empty when the index is not searchable, or when memory for the
        bytes cannot be had)."""
    def deserialize(self, data_arr: npt.ArrayLike) -> int:
        """Replaces the index by the bytes that serialize gave (an array: wrap bytes read from
        a file with np.frombuffer(blob, np.uint8))."""
    def setEf(self, ef: int) -> int:
        """Sets the search breadth (1 to the number of vectors)."""
    def setEarlyStoppingParams(self, adding_pref: int, patience: int) -> int:
        """Ends a query after patience expansions that placed nothing among its first
        adding_pref candidates. It stays on (patience 2**31 - 1 searches as without it); with
        patience 1 an SSG, NSG or TSDG query most often ends after its first expansion, and an
        early stop can leave fewer than k results."""
    def getNTotal(self) -> int:
        """Number of indexed vectors."""
    def getDim(self) -> int:
        """Vector dimension."""
