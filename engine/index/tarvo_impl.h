#ifndef TARVO_ENGINE_INDEX_TARVO_IMPL_H_
#define TARVO_ENGINE_INDEX_TARVO_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/build/builder_state.h"
#include "engine/build/hnsw/hnsw.h"
#include "engine/build/ssg/ssg.h"
#include "engine/search/searcher/searcher_base.h"

// One replica of an index: its builder, the searcher made from the built graph and the chunk
// table over the caller's vectors. Once the searcher is ready the replica holds the searcher
// (its graph, codes and refine codes) and, of the builder, only its parameters and sizes. The
// facade holds one, or one per NUMA node, and drives each through these operations; every one but
// the accessors returns 0 or -1 with the reason printed.
//
// Three flags make its state: createdWithoutParameter (made for a load; Add is refused),
// graphBuilt (a graph exists, from Add or a load) and searcherBuilt (the searcher is ready).
class TarvoImpl {
 public:
  // The default replica, meant to be loaded: an SSG builder with default parameters.
  TarvoImpl();
  // A replica with its builder's parameters (an HNSW builder for index_type "HNSW", an SSG builder
  // otherwise); nothing is checked until Add.
  TarvoImpl(int K_features, int R, int L, int A, int graph_opt_iter, const std::string& metric,
            const std::string& init_builder_type, const std::string& index_type);
  TarvoImpl(const TarvoImpl&) = delete;
  TarvoImpl& operator=(const TarvoImpl&) = delete;
  ~TarvoImpl();

  // Checks the parameters and the vectors, lays the chunk table over x and builds the graph (and
  // reorders it when reorder is 1), recording level for the searcher.
  int Add(int n, const float* x, int consecutive, int reorder, int level);
  // Makes the searcher of the builder's quantization level over a copy of the graph, then
  // releases the builder's graph and vectors.
  int BuildSearcher();

  // Answers the n queries at x on the calling thread, in row order.
  int Search(int n, const float* x, int k, float* distances, long* labels) const;
  // Answers query row i of x alone.
  int SearchOne(int64_t i, const float* x, int k, float* distances, long* labels) const;
  // Answers the n queries at x in an OpenMP team of num_thread threads.
  int SearchParallel(int n, const float* x, int k, float* distances, long* labels, int num_thread) const;
  // Sets the searcher's ef.
  int SetEf(int ef);
  // Sets the searcher's early stopping.
  int SetEarlyStoppingParams(int adding_pref, int patience);

  // Writes the index blob to the file at path; a file already there is replaced only by a
  // complete new one.
  int Save(const char* path) const;
  // Hands out the index blob in a new[] buffer (out and outLength are set only on success).
  int Serialize(unsigned char*& out, size_t& outLength) const;
  // The same without the state checks.
  int SerializeSearcher(unsigned char*& out, size_t& outLength) const;

  // A load takes two steps, so that the facade can make every replica's new searcher before any
  // replica changes: one of these reads a searcher without changing the replica, and Adopt makes
  // it the replica's.
  //
  // The searcher of the index blob of *dataLength bytes at blob; null when the blob is refused
  // (the reader prints why) or the replica has no builder to release in Adopt.
  std::unique_ptr<vexa::SearcherBase> LoadFromMem(const unsigned char* blob, size_t* dataLength) const;
  // The searcher of the index file at path; null when the file is refused.
  std::unique_ptr<vexa::SearcherBase> LoadFile(const char* path) const;
  // The searcher built from the graph file at path, at level (0 to 3) or at the file's level
  // (-1); null when the file or the level is refused.
  std::unique_ptr<vexa::SearcherBase> LoadGraphFile(const char* path, int level) const;
  // Makes loaded the replica's searcher, in place of everything it held: the replica is ready
  // with the loaded size and dimension.
  void Adopt(std::unique_ptr<vexa::SearcherBase> loaded);

  // Writes the graph file of the built graph and the caller's vectors, before the searcher.
  int SaveGraph(const char* path) const;
  // Whether a searcher is made for quantization level; prints why not when none is.
  static bool SearcherLevel(int level);

  // Number of indexed vectors.
  int GetNTotal() const { return nTotal; }
  // Vector dimension.
  int GetDim() const { return dim; }

  std::unique_ptr<float*[]> chunks;               // chunk table over the caller's vectors (Add); null once searchable
  int n_try = 10;                                 // random entry points of the SSG builder
  int po = 10;                                    // handed to every searcher built
  int nTotal = 0;                                 // vectors in the index
  int dim = 0;                                    // vector dimension
  std::unique_ptr<vexa::SSG> builder;             // the SSG builder, or null
  std::unique_ptr<vexa::HNSW> hnsw;               // the HNSW builder, or null
  std::unique_ptr<vexa::SearcherBase> searcher;   // the searcher, or null
  std::string metric;                             // metric name of the reorder step
  bool graphBuilt = false;                        // a graph exists
  bool createdWithoutParameter = false;           // made by the default constructor: no Add
  bool searcherBuilt = false;                     // the searcher is ready

 private:
  // The builder's state: the SSG builder's if there is one, else the HNSW builder's, else null.
  vexa::BuilderState* State() const;
  // Answers query row i without checking the state.
  void SearchRow(int64_t i, const float* x, int k, float* distances, long* labels) const;
  // The searcher of quantization level over state's graph and vectors; null, with the reason
  // printed, when no searcher is made for level.
  std::unique_ptr<vexa::SearcherBase> BuildSearcherOf(const vexa::BuilderState& state, int level) const;
  // The same, the searcher taking state's graph over instead of a copy of it.
  std::unique_ptr<vexa::SearcherBase> BuildSearcherOf(vexa::BuilderState&& state, int level) const;
  // The searcher of quantization level over graph, which it takes over, and state's vectors.
  std::unique_ptr<vexa::SearcherBase> SearcherOver(vexa::Graph<int>&& graph, const vexa::BuilderState& state,
                                                   int level) const;
  // Takes nTotal and dim from the searcher.
  void TakeSearcherSizes();
  // Once the searcher is ready nothing reads the builder's graph or vectors again (the searcher
  // has its own graph and codes, SaveGraph is refused, and every load releases them): releases
  // the builder's graph, the vectors it owns and the chunk tables, keeping nb, dim and the level.
  void ReleaseBuilderData();
};

#endif  // TARVO_ENGINE_INDEX_TARVO_IMPL_H_
