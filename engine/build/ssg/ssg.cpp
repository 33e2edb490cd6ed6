/*
 * Validates the input of an SSG build and runs it in a fixed order: an initial k-NN graph from one
 * of two descents, an entry node found over it, a link graph of R slots per node, a packed copy
 * into graph, then connectivity repair or extra entry points. graph_opt_iter chooses between the
 * link pass with reverse edges and MagicLink refinement. Build reads a huge-page copy of the
 * vectors through chunks and points chunks back at the caller's table on every exit.
 */
#include "engine/build/ssg/ssg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/build/huge_page_vectors.h"
#include "engine/build/ssg/angle_rule.h"
#include "engine/build/ssg/nn_descent.h"
#include "engine/build/parallel_for.h"
#include "engine/build/ssg/rnn_descent.h"
#include "engine/build/ssg/row_extents.h"

namespace vexa {

SSG::SSG(int R, int L, float A, int n_try, const std::string& metric, const std::string& init_builder_type,
         const std::string& index_type, int dim, int graph_opt_iter)
    : BuilderState(metric, dim, 0),
      R(R),
      L(L),
      A(A),
      n_try(n_try),
      init_builder_type(init_builder_type),
      index_type(index_type),
      graph_opt_iter(graph_opt_iter) {
  // Every construction reseeds the process-wide generator, so the single rand() calls that seed
  // FindEntryNode and GenerateEps repeat between runs that make the same calls.
  std::srand(6552);
  // Any other metric name leaves distFn null, and BuildInputProblem refuses that build.
  if (metric == "L2") {
    distFn = DistanceFP32L2;
  } else if (metric == "IP") {
    distFn = DistanceFP32IP;
  }
  std::printf("[SSG] R:%d, L:%d, A:%.2f, n_try:%d, index_type: %s, init_builder_type: %s\n", R, L,
              static_cast<double>(A), n_try, index_type.c_str(), init_builder_type.c_str());
}

InputProblem SSG::BuildInputProblem(float** table, int log, int n) const {
  // Each refusal made here carries false; only the slot-count problem carries true, the case that
  // the header says is thrown as std::length_error.
  const auto refuse = [](const std::string& reason) { return InputProblem{"SSG build: " + reason, false}; };
  if (R < 1) return refuse("R is too small: " + std::to_string(R) + " (at least 1)");
  if (L < 1) return refuse("L is too small: " + std::to_string(L) + " (at least 1)");
  if (n_try < 0) return refuse("n_try is too small: " + std::to_string(n_try) + " (at least 0)");
  if (dim < 1) return refuse("dim is too small: " + std::to_string(dim) + " (at least 1)");
  if (distFn == nullptr) return refuse("metric \"" + metric + "\" is unknown (L2 or IP)");
  if (log < 0 || log > 31) return refuse("consecutiveLog is out of range: " + std::to_string(log) + " (0 to 31)");
  // Example: L = 100, initSample = 10 and n_try = 10 give least = 100, so n must be 101 or more.
  const int least = std::max({L, 2 * initSample, n_try});
  if (n <= least) {
    return refuse("too few vectors: N = " + std::to_string(n) + ", must be above " + std::to_string(least) +
                  " (L = " + std::to_string(L) + ", 2 x initSample = " + std::to_string(2 * initSample) +
                  ", n_try = " + std::to_string(n_try) + ")");
  }
  // The product is taken in 64 bits so it cannot overflow: n = 10,000,000 and R = 256 give
  // 2,560,000,000, which is at least 2^31 and is refused.
  const int64_t slots = static_cast<int64_t>(n) * R;
  if (slots >= (int64_t{1} << 31)) {
    return InputProblem{"SSG build: too many graph slots: N x R = " + std::to_string(slots) + " (N = " +
                            std::to_string(n) + ", R = " + std::to_string(R) + "), must be below 2^31",
                        true};
  }
  if (table == nullptr) return refuse("the chunk table is null");
  // Steps one chunk at a time and tests each chunk's first vector. With log = 4 and n = 40 the
  // loop tests i = 0, 16 and 32, which are chunks 0, 1 and 2.
  for (int64_t i = 0; i < n; i += int64_t{1} << log) {
    if (table[i >> log] == nullptr) return refuse("the chunk of vector " + std::to_string(i) + " is null");
  }
  // At this point no chunk is null, so FirstNonFinite skips no vector.
  const int64_t bad = VectorTable(table, log, dim, distFn).FirstNonFinite(n);
  if (bad >= 0) return refuse("vector " + std::to_string(bad) + " holds a value that is not finite");
  return InputProblem{};
}

void SSG::Build(float** table, int log, int n) {
  ThrowInputProblem(BuildInputProblem(table, log, n));
  std::printf("Start buildling\n");
  UseChunks(table, log, n);
  // The build reads a copy in huge pages and leaves chunks at the caller's table however it ends.
  HugePageVectors copy(table, log, n, dim);
  // It is declared after copy, so it is destroyed first: chunks points back at the caller's table
  // before the copy's memory is released, whether Build returns or throws.
  struct CallerChunks {
    ~CallerChunks() { builder->chunks = table; }
    SSG* builder;
    float** table;
  } callerChunks{this, table};
  // From here on, Vectors() and the descents read the copy.
  chunks = copy.chunks();

  const std::unique_ptr<Graph<int>> initial = BuildInitialGraph();
  // Computed once: the entry search and every search of the link pass walk rows up to these.
  const std::vector<int> extents = RowExtents(*initial);
  // ep must exist before the link passes, because they search from it.
  ep = FindEntryNode(*initial, extents);

  graph = Graph<int>();  // what an earlier build left
  graph.Allocate(nb, R);
  // GenerateEps appends to this list, so ep always stays the first entry point.
  graph.eps.assign(1, ep);
  Graph<LinkEntry> link;
  link.AllocateZeroed(nb, R);

  // A negative graph_opt_iter also takes the link pass, but then neither DFSExpand nor GenerateEps
  // runs, and eps stays {ep}.
  if (graph_opt_iter > 0) {
    std::printf("[SSG] Start MagicLink.\n");
    MagicLink(*initial, extents, link);
  } else {
    std::printf("[SSG] Start Tarvo Link.\n");
    // One threshold from A serves both the link pass and the reverse-edge pass.
    const float threshold = AngleThreshold(A);
    TarvoLink(*initial, extents, link, threshold);
    InsertAllReverseEdges(link, threshold);
  }

  std::vector<int> degree(static_cast<size_t>(nb), 0);
  CopyLinkGraph(link, degree);
  if (graph_opt_iter == 0) {
    std::printf("[SSG] Start DFSExpand.\n");
    DFSExpand(degree);
  } else if (graph_opt_iter > 0) {
    std::printf("[SSG] Start Magic generate eps.\n");
    GenerateEps();
  }
}

std::unique_ptr<Graph<int>> SSG::BuildInitialGraph() const {
  const DescentInput input{chunks, consecutiveLog, nb, dim, distFn, initK, initSample, initReverseCap, initIters};
  // Only the exact string selects NN-Descent.
  if (init_builder_type == "NNDescent") return NNDescent(input).Run();
  return RNNDescent(input).Run();
}

// Each row i is written only by its own iteration, so the static loop needs no lock. Ids of -1 are
// dropped and the rest are packed to the front in slot order. For example, a row [5, -1, 7, -1]
// with R = 4 becomes [5, 7, …] with degree 2.
void SSG::CopyLinkGraph(const Graph<LinkEntry>& link, std::vector<int>& degree) {
  ParallelForStatic(nb, [&](int64_t i) {
    const LinkEntry* from = link.neighbors + static_cast<size_t>(i) * R;
    int* to = graph.neighbors + static_cast<size_t>(i) * R;
    for (int j = 0; j < R; ++j) {
      if (from[j].id != -1) to[degree[i]++] = from[j].id;
    }
  });
}

}  // namespace vexa
