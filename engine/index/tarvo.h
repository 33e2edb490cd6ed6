#ifndef TARVO_ENGINE_INDEX_TARVO_H_
#define TARVO_ENGINE_INDEX_TARVO_H_

// The public interface of libtarvo: one approximate nearest-neighbour index over dense float
// vectors, built as an SSG, NSG, TSDG or HNSW graph and searched at one of four precisions.
//
// Every operation but GetNTotal and GetDim returns 0 on success and -1 on failure, the reason
// printed on standard output (a line, often followed by a second one of the facade's). The
// constructors, Add, BuildSearcher, the saves, Serialize and the loads also print progress lines to
// standard output when they succeed, and nothing turns them off; Search, SetEf,
// SetEarlyStoppingParams and the getters print nothing when they succeed. When memory runs out,
// BuildSearcher throws std::bad_alloc and may be called again; the other operations return -1 (Add
// without a line, the loads, the saves and Serialize with lines that need not name memory), though
// the loads, the saves, and a Search on the calling thread alone (num_thread 1, NUMA mode off), may
// throw std::bad_alloc too. A load that is refused or throws leaves the index as it was, and a save
// that fails or throws leaves the file as it was.
// An index is used in the NUMA mode it was made in; in NUMA mode with several nodes, an Add or
// BuildSearcher that failed on one node cannot be called again (make or load the index anew).
//
// Threads: nothing locks an index. Search, GetNTotal, GetDim, Save, SaveGraph and Serialize may
// run at once on one index, from any threads; Add, BuildSearcher, SetEf, SetEarlyStoppingParams,
// Load, LoadGraph and Deserialize must not run while any other call uses the same index. A thread
// that searches n rows with num_thread above 1 keeps an OpenMP team of min(n, num_thread) - 1
// idle threads for its later searches until it ends. Every thread that has searched (the caller
// and its team's threads) also keeps its query working memory until it ends, whatever index it
// searches next and after the index is gone: up to N / 4 bytes for an index of N vectors, N that
// of the largest index the thread has searched (50 kB at N = 200,000), besides buffers of the
// largest max(ef, k) it has searched with: about 10 bytes per candidate with FP32 and FP16 codes
// and about 30 with 8-bit and 4-bit codes (3 MB a thread after one search of k = 100,000).
// NUMA_ENABLED and num_numa_nodes are plain variables: set them only while no other thread calls
// into any index. A constructor writes them too (below), so make the process's first index before
// other threads call into any index.
//
// NUMA mode, which is on unless the program turns it off or the machine has no NUMA support (a
// machine with one node has it: its indexes keep one replica), binds the calling thread to each
// replica's node in turn in every call but Search, GetNTotal and GetDim, and ends by letting it
// run on every CPU of the machine: a CPU affinity that the program gave the thread (or the whole
// process, as taskset or numactl do) is lost after the call. Add, BuildSearcher and the loads
// also start an OpenMP team of the default size on the calling thread, whose idle threads stay
// until that thread ends. A program that keeps its own affinity, on a machine of one node, sets
// NUMA_ENABLED to false before it makes its first index.
//
// A process made by fork() uses the indexes it inherited, and new ones, as its parent did. The
// OpenMP runtime (libgomp) keeps the pool of team threads of the thread that called fork without
// the threads, and a team started there would wait for them forever: in the child, that thread
// hands every call but the getters and setters to one thread that the child makes for them (and
// keeps until it ends, with a team of its own), and waits for it; its teams take the team size of
// the calling thread (omp_set_num_threads). When the child may start no thread, such a call
// returns -1. Other threads run their calls themselves. This holds for forks made while libtarvo
// is loaded: a process that loads it only after a fork, from a parent that ran OpenMP teams on
// the forking thread (its own or another library's), hangs in its first team; so do the
// program's own OpenMP regions on that thread, and in the child that thread's own end (it
// returns or calls pthread_exit; exit and _exit are not held up), where the runtime waits for
// the missing threads to take down its pool. A fork while another thread changes an index
// (Add, BuildSearcher, the loads) leaves the child that index half made.
//
// When the OpenMP runtime cannot start the threads of a team (a thread limit such as ulimit -u
// or a cgroup's pids.max, or an address-space limit that leaves no room for their stacks), it
// prints "libgomp: Thread creation failed" and ends the process with exit status 1, inside the
// call that started the team; memory limits can end a call that way as well as with -1 or
// std::bad_alloc.
//
// Constructing an index of any type but "HNSW" (an empty one included) reseeds the C library's
// rand() (srand(6552)), and Add draws from it: a program that uses rand() itself gets another
// sequence after the construction, and its draws between the construction and Add change the graph.
// The library leaves the floating-point mode (rounding, flush-to-zero) alone.
//
// Names this header declares in the global namespace: the class Tarvo, the class TarvoImpl (only
// declared), the variables NUMA_ENABLED and num_numa_nodes. The library exports the last two, so
// a variable of the program with one of these names is the library's.

#include <memory>
#include <string>
#include <vector>

// NUMA mode: each index keeps one replica per node. Read by every operation at the time of the
// call; a constructor sets it to false when the machine has no NUMA support. Initially true.
extern bool NUMA_ENABLED;
// How many replicas a constructor makes in NUMA mode (lowered by a constructor to the machine's
// node count), and the modulus of the replica choice of a NUMA search. Initially 4.
extern int num_numa_nodes;

class TarvoImpl;

class Tarvo {
 public:
  // An empty index, to be filled by Load, Deserialize or LoadGraph (Add is refused).
  Tarvo();
  // An index with its graph parameters: vectors of K_features floats, degree R, candidate list
  // L, pruning angle A in degrees, graph_opt_iter MagicLink rounds (0: the link pass), metric
  // "L2" or "IP", init_builder_type "RNNDescent" or "NNDescent", index_type "SSG", "NSG", "TSDG"
  // or "HNSW" (M = R / 2, ef_construction = max(M, L)). Nothing is checked until Add.
  Tarvo(int K_features, int R, int L, int A, int graph_opt_iter, const std::string& metric,
        const std::string& init_builder_type, const std::string& index_type);
  // The same with graph_opt_iter 0 and index_type "SSG".
  Tarvo(int K_features, int R, int L, int A, const char* metric, const std::string& init_builder_type);
  Tarvo(const Tarvo&) = delete;
  Tarvo& operator=(const Tarvo&) = delete;
  ~Tarvo();

  // Builds the graph over n rows of K_features floats at x, 2^consecutive rows per chunk
  // (consecutive 1 to 31), renumbering it for locality when reorder is 1; level 0 "FP32",
  // 1 "SQ8U", 2 "SQ4U" or 3 "FP16" selects the searcher's codes. x is read again by
  // BuildSearcher and SaveGraph and must stay valid and unchanged until they have run. A vector
  // that holds a NaN or an infinity is refused; finite values whose distances overflow a float
  // are taken, and their distances are then infinite or NaN.
  int Add(int n, const float* x, int consecutive, int reorder, int level);
  // The same without reordering.
  int Add(int n, const float* x, int consecutive, int level);
  // Copies the vectors into the graph's order and encodes them; the index is then searchable.
  int BuildSearcher();

  // Writes up to k nearest rows of each of the n queries at x, nearest first, into row i of
  // distances and labels (n x k each; slots past the results keep their values). A distance is the
  // squared Euclidean distance ("L2") or the inner product negated ("IP"), so that smaller is
  // nearer under both; it is exact with FP32 codes and after the re-ranking of 8-bit and 4-bit
  // codes, and computed on the binary16 codes with FP16. The rows are searched with min(n,
  // num_thread) threads (one searches on the calling thread; num_thread above the machine's
  // hardware threads is refused).
  int Search(int n, const float* x, int k, float* distances, long* labels, int num_thread);
  // Sets the search breadth (1 to the number of vectors); a query keeps max(ef, k) candidates.
  // Neither this nor early stopping is saved with the index: a loaded index searches at ef 32
  // without early stopping until they are set again.
  int SetEf(int ef);
  // Ends a query after `patience` expansions in a row that placed nothing among its first
  // adding_pref candidates (both at least 1). There is no call that turns it off again (a patience
  // of INT_MAX searches as without it). The first expansion of an SSG, NSG or TSDG query most
  // often adds nothing (its neighbours came in with the entry step), so patience 1 ends the query
  // there whatever ef and adding_pref are; an early stop can also leave fewer than k results.
  int SetEarlyStoppingParams(int adding_pref, int patience);

  // Writes the searchable index to the file at path; a file already there is replaced only by a
  // complete new one. The new file is written beside it as path.tmp-<pid>-<n> (where path is a
  // symbolic link: beside the file the link leads to, named after that file) and then renamed
  // over it, so the directory needs room for both files; a process that is killed while it saves
  // leaves that temporary file behind, and nothing removes it later. Every path of this class is
  // at most 199 bytes long (not characters).
  int Save(const char* path) const;
  // Replaces the index by the one in the file at path; a file that is refused changes nothing.
  int Load(const char* path);
  // Hands out the index blob in a new[] buffer that the caller releases with delete[]; data must
  // be null on entry.
  int Serialize(unsigned char*& data, unsigned long& dataLength) const;
  // Replaces the index by the one in the blob of dataLength bytes at data (only read); a blob that
  // is refused changes nothing.
  int Deserialize(const unsigned char* data, const unsigned long& dataLength);

  // Writes the graph and the raw vectors after Add, before BuildSearcher; a file already there is
  // replaced only by a complete new one, written beside it as Save writes.
  int SaveGraph(const char* path) const;
  // Replaces the index by the graph file at path and builds its searcher, at the file's level
  // (level -1) or at level 0 to 3. A file or level that is refused changes nothing.
  int LoadGraph(const char* path, int level);

  // Number of indexed vectors.
  int GetNTotal() const;
  // Vector dimension.
  int GetDim() const;

 private:
  friend class TarvoTestAccess;  // the tests reach replicas in states no operation leaves

  // The replica whose size the index reports in the NUMA mode numa (every operation reads
  // NUMA_ENABLED once, and decides everything by that one value): impl, or replica 0 in NUMA
  // mode; null when the index holds none for the mode.
  const TarvoImpl* First(bool numa) const;
  // tarvoDataNum after a successful Add or load: the size of First(numa).
  void TakeDataNum(bool numa);

  std::unique_ptr<TarvoImpl> impl;                 // the only replica when made in NUMA-off mode
  std::vector<std::unique_ptr<TarvoImpl>> impls;   // replica i on NUMA node i in NUMA mode
  int maxThreadNum;                                // hardware threads: the largest num_thread
  int tarvoDataNum;                                // vectors of the index: the largest k and ef
};

#endif  // TARVO_ENGINE_INDEX_TARVO_H_
