#ifndef TARVO_ENGINE_BUILD_SSG_POOL_ORDER_H_
#define TARVO_ENGINE_BUILD_SSG_POOL_ORDER_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/build/ssg/link_entry.h"

namespace vexa {

// The order in which std::sort leaves a candidate pool (LinkEntry's operator<, distance alone).
// When the distances all differ the sorted order is the only one, whatever the algorithm, and a
// radix sort of the distances finds it without the comparisons' mispredicted branches; equal
// distances (or a NaN), whose order depends on std::sort's own steps, make it sort the entries
// with std::sort itself. Keeps its buffers from pool to pool.
class PoolOrder {
 public:
  // The places in pool of its entries in sorted order: pool[Of(pool)[0]] comes first.
  const std::vector<int>& Of(const std::vector<LinkEntry>& pool);

 private:
  // Fills order by radix-sorting the distances; false, with order unspecified, when two are
  // equal or one is a NaN.
  bool SortDistinct(const std::vector<LinkEntry>& pool);

  std::vector<uint64_t> keys_;   // the distance's ordered bits above the entry's place
  std::vector<uint64_t> spare_;  // the other buffer of each radix pass
  std::vector<std::pair<LinkEntry, int>> pairs_;  // the entries with their places, for std::sort
  std::vector<int> order_;                        // what Of returns
};

}  // namespace vexa

#endif  // TARVO_ENGINE_BUILD_SSG_POOL_ORDER_H_
