#ifndef TARVO_ENGINE_BUILD_SSG_POOL_ANCHORS_H_
#define TARVO_ENGINE_BUILD_SSG_POOL_ANCHORS_H_

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/build/ssg/link_entry.h"
#include "engine/build/ssg/pool_order.h"
#include "engine/build/vector_table.h"
#include "engine/search/graph/graph.h"

namespace vexa {

// A few nodes of a link pass's candidate pool, with their distances to every pool entry. The
// pruning reads each candidate's vector again, long after the search that collected the pool read
// it, and most of those reads come from memory. The anchors are the node's nearest neighbours in
// the initial graph: they are nearly always kept and occlude most of the later candidates, so
// their distances are measured while the search has each entry's vector in cache, and a candidate
// that a kept anchor occludes is pruned without reading its vector again.
struct PoolAnchors {
  static constexpr int kMax = 2;

  // Takes the first `wanted` (at most kMax) ids of row q of initial that lie in [0, N) and are
  // not q, and forgets the distances measured before.
  void Choose(const Graph<int>& initial, int q, int wanted) {
    count = 0;
    distances.clear();
    const int* row = initial.neighbors + static_cast<size_t>(q) * initial.K;
    for (int j = 0; j < initial.K && count < std::min(wanted, kMax); ++j) {
      if (row[j] >= 0 && row[j] < initial.N && row[j] != q) ids[count++] = row[j];
    }
  }

  // Appends the distances of the anchors to vectors idAt(0) .. idAt(n - 1), the pool's next n
  // entries, with the bits of the distances the pruning would compute.
  template <typename IdAt>
  void Measure(const VectorTable& vectors, int n, IdAt&& idAt) {
    if (count == 0 || n == 0) return;
    const size_t base = distances.size();
    distances.resize(base + static_cast<size_t>(n) * count);
    for (int a = 0; a < count; ++a) {
      vectors.Distances(vectors.Row(ids[a]), n, idAt,
                        [&](int i, float d) { distances[base + static_cast<size_t>(i) * count + a] = d; });
    }
  }

  // Sorts pool by ascending distance into the order std::sort leaves it in (equal distances
  // included), carrying each entry's anchor distances along.
  void SortWithPool(std::vector<LinkEntry>& pool) {
    const std::vector<int>& order = poolOrder.Of(pool);
    sortedPool.resize(pool.size());
    for (size_t i = 0; i < pool.size(); ++i) sortedPool[i] = pool[order[i]];
    pool.swap(sortedPool);
    if (count == 0) return;
    sorted.resize(distances.size());
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t from = static_cast<size_t>(order[i]) * count;
      std::copy(distances.begin() + from, distances.begin() + from + count, sorted.begin() + i * count);
    }
    distances.swap(sorted);
  }

  // The distance between anchor a and the vector of pool entry `position`.
  float Distance(size_t position, int a) const { return distances[position * count + a]; }

  int count = 0;                 // anchors in use
  int ids[kMax] = {};            // their node ids
  std::vector<float> distances;  // count per pool entry, in the pool's order

 private:
  PoolOrder poolOrder;                // the order of the sort
  std::vector<LinkEntry> sortedPool;  // the pool in sorted order
  std::vector<float> sorted;          // the distances in sorted order
};

}  // namespace vexa

#endif  // TARVO_ENGINE_BUILD_SSG_POOL_ANCHORS_H_
