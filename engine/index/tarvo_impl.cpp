/*
 * Keeps one replica of the index: an SSG-family builder or an HNSW builder, both reached as a
 * BuilderState through State(), and later the searcher made from it. Calls go in one order: a
 * constructor with parameters, then one Add that checks the input, lays the caller's rows out as a
 * chunk table and builds (and may reorder) the graph, then one BuildSearcher that encodes the
 * vectors and drops the builder's graph and chunks. graphBuilt and searcherBuilt keep each step
 * from running twice, and every search or setter refuses until searcherBuilt is set.
 */
#include "engine/index/tarvo_impl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "engine/build/input_problem.h"
#include "engine/build/reorder/graph_reorder_worker.h"
#include "engine/index/builder_params.h"
#include "engine/index/print_line.h"
#include "engine/index/search_team.h"
#include "engine/search/memory/blob_io.h"
#include "engine/search/quant/distance.h"
#include "engine/search/searcher/graph_searcher_base.h"
#include "engine/search/searcher/make_graph_searcher.h"
#include "engine/search/searcher/name_tables.h"

namespace {

// The metric of the default replica.
const char* const default_metric = "L2";

constexpr char kSearcherNotBuilt[] = "[ERROR] Searcher not built; cannot search.";
constexpr char kNoSearcherReady[] = "[ERROR] no searcher ready; cannot set Ef.";

// The search-time distance of the metric name: squared L2 for "L2", inner product otherwise.
vexa::DistanceFunction DistanceOf(const std::string& metric) {
  return metric == "L2" ? vexa::DistanceFP32L2 : vexa::DistanceFP32IP;
}

}  // namespace

// Fixed SSG parameters with the L2 metric; createdWithoutParameter makes Add refuse, and dim and
// metric are not set here.
TarvoImpl::TarvoImpl()
    : builder(std::make_unique<vexa::SSG>(50, 100, 60.0f, 10, default_metric, "RNNDescent", "SSG", 1024, 0)),
      createdWithoutParameter(true) {}

TarvoImpl::TarvoImpl(int K_features, int R, int L, int A, int graph_opt_iter, const std::string& metric,
                     const std::string& init_builder_type, const std::string& index_type)
    : dim(K_features), metric(metric) {
  if (index_type == "HNSW") {
    // For example R = 32 and L = 40 give M = 16 and ef_construction 40, while L = 10 gives 16; the
    // printed line shows M under the label R.
    const int M = R / 2;
    std::printf("K_features:%d, R:%d, L:%d\n", K_features, M, L);
    // Compared as unsigned: a negative argument becomes a huge value, which the check refuses.
    const size_t m = static_cast<size_t>(M);
    const size_t ef_construction = std::max(m, static_cast<size_t>(L));
    hnsw = std::make_unique<vexa::HNSW>(metric, K_features, m, ef_construction);
  } else {
    builder = std::make_unique<vexa::SSG>(R, L, static_cast<float>(A), n_try, metric, init_builder_type, index_type,
                                          K_features, graph_opt_iter);
  }
}

TarvoImpl::~TarvoImpl() = default;

vexa::BuilderState* TarvoImpl::State() const {
  if (builder) return builder.get();
  return hnsw.get();
}

int TarvoImpl::Add(int n, const float* x, int consecutive, int reorder, int level) {
  if (createdWithoutParameter) {
    vexa::PrintLine("[Error] Index created without parameter cannot add.");
    return -1;
  }
  if (builder ? !CheckSSGParams(builder.get()) : !CheckHNSWParams(hnsw.get())) return -1;
  if (graphBuilt) {
    vexa::PrintLine("[ERROR] Cannot add again after graph is trained.");
    return -1;
  }
  vexa::BuilderState& state = *State();
  // The builders could go up to 2^31 slots, but a graph above what index and graph files hold
  // would be built and searched and then never saved or loaded again.
  const int64_t degree = builder ? builder->R : 2 * static_cast<int64_t>(hnsw->GetM());
  const int64_t slots = static_cast<int64_t>(n) * degree;
  if (slots > static_cast<int64_t>(vexa::kMaxBlobCount)) {
    vexa::PrintLine("[ERROR] Cannot add: too many graph slots for an index file: N x K = " + std::to_string(slots) +
                    " (N = " + std::to_string(n) + ", K = " + std::to_string(degree) + "), must be at most " +
                    std::to_string(vexa::kMaxBlobCount) + ".");
    return -1;
  }

  // Chunk c starts 2^consecutive rows after chunk c - 1; the last one holds the rest.
  const int64_t count = ((int64_t{1} << consecutive) - 1 + n) >> consecutive;
  std::unique_ptr<float*[]> table(new (std::nothrow) float*[count]);
  if (!table) return -1;
  const int64_t stride = static_cast<int64_t>(state.dim) << consecutive;
  // The table points into the caller's x, which the builder and later BuildSearcher read through
  // it, so x must outlive both.
  for (int64_t c = 0; c < count; ++c) table[c] = const_cast<float*>(x) + c * stride;
  // Input the builder would refuse is turned down here, with the earlier table still in place.
  const vexa::InputProblem problem = builder ? builder->BuildInputProblem(table.get(), consecutive, n)
                                             : hnsw->BuildInputProblem(table.get(), consecutive, n);
  if (problem) {
    vexa::PrintLine("[ERROR] Cannot add: " + problem.reason + ".");
    return -1;
  }
  // From here the table belongs to the replica until ReleaseBuilderData frees it.
  chunks = std::move(table);

  // std::bad_alloc is a std::exception, so running out of memory in the build or the reorder also
  // ends in -1, with graphBuilt and nTotal untouched.
  try {
    if (builder) {
      builder->Build(chunks.get(), consecutive, n);
    } else {
      hnsw->Build(chunks.get(), consecutive, n);
    }
    state.quantLevel = level;
    if (reorder == 1) {
      vexa::GraphReorderWorker worker;
      worker.distFn = DistanceOf(metric);
      // The reorder reads the vectors through the builder's chunk view and works on state.graph.
      worker.chunks = state.chunks;
      worker.metric = metric;
      worker.consecutiveLog = consecutive;
      worker.dim = state.dim;
      worker.MagicReorder(state.graph);
    }
  } catch (const std::exception&) {
    return -1;
  }
  // The HNSW inserts' working storage (a second copy of every vector among it) is not read again:
  // the graph is made.
  if (hnsw) hnsw->ReleaseNodes();
  nTotal = n;
  graphBuilt = true;
  return 0;
}

// Accepts 0 up to kQuantizationLevels - 1 and prints the refusal otherwise.
bool TarvoImpl::SearcherLevel(int level) {
  if (level >= 0 && static_cast<size_t>(level) < vexa::kQuantizationLevels) return true;
  vexa::PrintLine("[ERROR] Building Searcher: Level not found.");
  return false;
}

int TarvoImpl::BuildSearcher() {
  if (!graphBuilt) {
    vexa::PrintLine("[ERROR] no graph is trained; cannot build searcher.");
    return -1;
  }
  if (searcherBuilt) {
    vexa::PrintLine("[ERROR] searcher has been built.");
    return -1;
  }
  const vexa::BuilderState* state = State();
  if (state == nullptr) return -1;
  // The const overload copies the graph, so when no searcher is made or an exception escapes, the
  // builder state is intact and BuildSearcher can run again; only success sets searcher and
  // releases the builder data.
  std::unique_ptr<vexa::SearcherBase> made = BuildSearcherOf(*state, state->quantLevel);
  if (!made) return -1;
  searcher = std::move(made);
  searcherBuilt = true;
  ReleaseBuilderData();
  return 0;
}

std::unique_ptr<vexa::SearcherBase> TarvoImpl::BuildSearcherOf(const vexa::BuilderState& state, int level) const {
  if (!SearcherLevel(level)) return nullptr;
  return SearcherOver(vexa::Graph<int>(state.graph), state, level);
}

// Moves the graph into the searcher instead of copying it, and prints the copy line itself.
std::unique_ptr<vexa::SearcherBase> TarvoImpl::BuildSearcherOf(vexa::BuilderState&& state, int level) const {
  if (!SearcherLevel(level)) return nullptr;
  // The log keeps the line of the copy that the searcher is otherwise given.
  std::printf("%s", vexa::kGraphCopyLine);
  return SearcherOver(std::move(state.graph), state, level);
}

std::unique_ptr<vexa::SearcherBase> TarvoImpl::SearcherOver(vexa::Graph<int>&& graph, const vexa::BuilderState& state,
                                                            int level) const {
  std::unique_ptr<vexa::SearcherBase> made =
      vexa::MakeGraphSearcher(std::move(graph), state.metric, vexa::quant_level_names[level]);
  // Reads the vectors through state.chunks, so the chunk table must still be alive here; the
  // searcher then takes po and sets up its prefetch lines.
  made->Build(state.chunks, state.consecutiveLog, state.nb, state.dim);
  made->SetPo(po);
  made->UpdatePrefetchLines();
  return made;
}

// Drops the graph and the chunk view while keeping consecutiveLog and nb, then frees the pointer
// table; the state can no longer make a searcher, which searcherBuilt already forbids.
void TarvoImpl::ReleaseBuilderData() {
  vexa::BuilderState* state = State();
  state->graph = vexa::Graph<int>();
  state->UseChunks(nullptr, state->consecutiveLog, state->nb);
  chunks.reset();
}

// Row i is read at x + i * dim and written at i * k; i is 64-bit, so i = 30,000 at k = 100,000
// reaches offset 3,000,000,000 without int overflow.
void TarvoImpl::SearchRow(int64_t i, const float* x, int k, float* distances, long* labels) const {
  searcher->SearchQuery(x + i * dim, k, labels + i * k, distances + i * k);
}

int TarvoImpl::Search(int n, const float* x, int k, float* distances, long* labels) const {
  if (!searcherBuilt) {
    vexa::PrintLine(kSearcherNotBuilt);
    return -1;
  }
  for (int64_t i = 0; i < n; ++i) SearchRow(i, x, k, distances, labels);
  return 0;
}

int TarvoImpl::SearchOne(int64_t i, const float* x, int k, float* distances, long* labels) const {
  if (!searcherBuilt) {
    vexa::PrintLine(kSearcherNotBuilt);
    return -1;
  }
  SearchRow(i, x, k, distances, labels);
  return 0;
}

int TarvoImpl::SearchParallel(int n, const float* x, int k, float* distances, long* labels, int num_thread) const {
  if (!searcherBuilt) {
    vexa::PrintLine(kSearcherNotBuilt);
    return -1;
  }
  // The lambda searches the row it is given, and each row writes only its own slots of distances
  // and labels, so rows searched at once do not touch each other's output.
  return vexa::SearchTeam(n, num_thread, false, [&](int64_t i) { SearchRow(i, x, k, distances, labels); });
}

int TarvoImpl::SetEf(int ef) {
  if (!searcherBuilt) {
    vexa::PrintLine(kNoSearcherReady);
    return -1;
  }
  searcher->SetEf(ef);
  return 0;
}

int TarvoImpl::SetEarlyStoppingParams(int adding_pref, int patience) {
  if (!searcherBuilt) {
    vexa::PrintLine(kNoSearcherReady);
    return -1;
  }
  searcher->SetEarlyStoppingParams(adding_pref, patience);
  return 0;
}

void TarvoImpl::TakeSearcherSizes() {
  // The factory makes graph searchers only.
  const auto& made = static_cast<const vexa::GraphSearcherBase&>(*searcher);
  nTotal = made.nb;
  dim = made.dim;
}
