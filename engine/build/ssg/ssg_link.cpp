/*
 * Builds the link graph of the link pass and then adds reverse edges to it. TarvoLink takes nodes
 * in breadth-first order from ep over the initial graph. For each node it collects candidates by a
 * search from ep plus the node's unvisited initial neighbours, sorts them together with the anchor
 * distances, and prunes them into the node's own row. Per-thread scratch is indexed by
 * omp_get_thread_num. InsertAllReverseEdges then adds every node n to the rows that n links to,
 * under per-node locks, and records in targets.selected how many leading slots of a row came from
 * one selection.
 */
#include <omp.h>

#include <algorithm>
#include <mutex>

#include "engine/build/ssg/angle_rule.h"
#include "engine/build/ssg/first_occluder.h"
#include "engine/build/ssg/greedy_search.h"
#include "engine/build/parallel_for.h"
#include "engine/build/ssg/ssg.h"

namespace vexa {

namespace {

// The nodes in breadth-first order over the graph from start, then those it does not reach in
// increasing order. extents are the graph's RowExtents.
std::vector<int> BreadthFirstOrder(const Graph<int>& graph, const std::vector<int>& extents, int start) {
  std::vector<int> order;
  order.reserve(static_cast<size_t>(graph.N));
  std::vector<uint8_t> seen(static_cast<size_t>(graph.N), 0);
  const auto visitFrom = [&](int root) {
    seen[root] = 1;
    order.push_back(root);
    // order doubles as the queue: head starts at the root just pushed and runs until the walk
    // appends nothing new.
    for (size_t head = order.size() - 1; head < order.size(); ++head) {
      const int* row = graph.neighbors + static_cast<size_t>(order[head]) * graph.K;
      const int extent = extents[order[head]];
      for (int j = 0; j < extent; ++j) {
        const int id = row[j];
        // Ids outside [0, N), such as -1 padding, are not followed.
        if (id >= 0 && id < graph.N && seen[id] == 0) {
          seen[id] = 1;
          order.push_back(id);
        }
      }
    }
  };
  if (start >= 0 && start < graph.N) visitFrom(start);
  // Every node that was not reached roots its own walk, so each node appears exactly once.
  // Example: N = 4, start 2 and a row 2 of {3} with no other edges give the order 2, 3, 0, 1.
  for (int i = 0; i < graph.N; ++i) {
    if (seen[i] == 0) visitFrom(i);
  }
  return order;
}

}  // namespace

void SSG::TarvoLink(const Graph<int>& initial, const std::vector<int>& extents, Graph<LinkEntry>& link,
                    float threshold) const {
  const VectorTable vectors = Vectors();
  std::vector<LinkScratch> scratch = LinkScratch::ForThreads(nb, L);
  // Consecutive values of k take nodes that lie next to each other in the initial graph's walk
  // from ep.
  const std::vector<int> order = BreadthFirstOrder(initial, extents, ep);
  const int anchorCount = PoolAnchorCount();
  ParallelForDynamic(nb, 1, [&](int64_t k) {
    const int64_t q = order[static_cast<size_t>(k)];
    LinkScratch& own = scratch[omp_get_thread_num()];
    std::vector<LinkEntry>& pool = own.pool;
    pool.clear();
    const float* query = vectors.Row(q);
    // The anchors are chosen before the search, because CollectCandidates appends their distances
    // while it evaluates nodes.
    own.anchors.Choose(initial, static_cast<int>(q), anchorCount);
    CollectCandidates(query, initial, extents, own.visited, ep, L, own.searchList, pool, own.anchors);
    const size_t searched = pool.size();
    // Initial neighbours that the search did not evaluate are appended with a distance of 0. The
    // loop just below fills in their real distances, and addedId maps i onto this tail of the
    // pool.
    ForUnmarkedNeighbours(initial, extents, q, own.visited, [&pool](int id) { pool.push_back(LinkEntry{id, 0.0f}); });
    const int added = static_cast<int>(pool.size() - searched);
    const auto addedId = [&](int i) { return pool[searched + i].id; };
    vectors.Distances(query, added, addedId, [&](int i, float d) { pool[searched + i].distance = d; });
    // Measuring the anchors for the same tail keeps their distances in pool order, as
    // PruneCandidates requires.
    own.anchors.Measure(vectors, added, addedId);
    // The marks are cleared before this thread's next node reuses them.
    own.visited.Clear();
    own.anchors.SortWithPool(pool);
    PruneCandidates(static_cast<int>(q), pool, link, threshold, own.prune, &own.anchors);
  });
}

void SSG::InsertReverseEdges(int n, ReverseEdgeTargets& targets, Graph<LinkEntry>& link, float threshold,
                             ReverseEdgeScratch& scratch) const {
  const VectorTable vectors = Vectors();
  const size_t degree = static_cast<size_t>(R);
  // Other threads may rewrite row n while they add their own reverse edges to it, so the walk
  // runs over a copy taken under n's lock.
  std::vector<LinkEntry>& source = scratch.source;
  source.clear();
  {
    const LinkEntry* row = link.neighbors + static_cast<size_t>(n) * degree;
    std::lock_guard<NodeLock> lock(targets.locks[n]);
    for (size_t j = 0; j < degree && row[j].id != -1; ++j) source.push_back(row[j]);
  }

  std::vector<SlotEntry>& merged = scratch.merged;
  std::vector<SlotEntry>& selected = scratch.selected;
  std::vector<LinkEntry>& compared = scratch.compared;
  for (const LinkEntry& edge : source) {
    const int t = edge.id;
    LinkEntry* row = link.neighbors + static_cast<size_t>(t) * degree;
    merged.clear();
    bool present = false;
    int settled = 0;
    {
      std::lock_guard<NodeLock> lock(targets.locks[t]);
      settled = targets.selected[t];
      for (size_t j = 0; j < degree && row[j].id != -1; ++j) {
        // n is already linked from row t, so row t stays as it is.
        if (row[j].id == n) {
          present = true;
          break;
        }
        merged.push_back(SlotEntry{row[j], static_cast<int>(j)});
      }
    }
    if (present) continue;
    // Slot R lies past every settled slot, so the new entry is compared against every selected
    // entry.
    merged.push_back(SlotEntry{LinkEntry{n, edge.distance}, static_cast<int>(degree)});

    if (merged.size() <= degree) {
      // Row t had a free slot; if another thread has taken the last one meanwhile, the edge is lost.
      std::lock_guard<NodeLock> lock(targets.locks[t]);
      for (size_t j = 0; j < degree; ++j) {
        if (row[j].id == -1) {
          row[j] = LinkEntry{n, edge.distance};
          break;
        }
      }
      continue;
    }

    // Whether r drops p is symmetric in the two. The entries of the row's leading `settled` slots
    // came out of one selection together, so none of them drops another: only pairs with another
    // entry are compared.
    std::sort(merged.begin(), merged.end());
    // The first entry of the sorted merge is always kept.
    selected.assign(1, merged[0]);
    for (size_t i = 1; i < merged.size() && selected.size() < degree; ++i) {
      const SlotEntry& p = merged[i];
      compared.clear();
      for (const SlotEntry& r : selected) {
        // Example: with settled = 3, an entry from slot 1 against one from slot 2 is skipped, but
        // either one against an entry from slot 3 or beyond, or against n, is compared.
        if (p.slot >= settled || r.slot >= settled) compared.push_back(r.entry);
      }
      const LinkEntry& candidate = p.entry;
      const int occluder = FirstOccluder(
          vectors, candidate.id, static_cast<int>(compared.size()), [&compared](int i) { return compared[i]; },
          [&candidate, threshold](const LinkEntry& r, float djk) {
            // A selected entry with the same id, or one whose angle cosine with the candidate
            // exceeds threshold, occludes it.
            return r.id == candidate.id || AngleCosine(r.distance, candidate.distance, djk) > threshold;
          });
      if (occluder < 0) selected.push_back(p);
    }
    std::lock_guard<NodeLock> lock(targets.locks[t]);
    size_t m = 0;
    for (; m < selected.size(); ++m) row[m] = selected[m].entry;
    // Slots past the new selection are marked empty with -1.
    for (; m < degree; ++m) row[m].id = -1;
    // The new selection becomes the settled prefix for later merges into row t.
    targets.selected[t] = static_cast<int>(selected.size());
  }
}

void SSG::InsertAllReverseEdges(Graph<LinkEntry>& link, float threshold) const {
  ReverseEdgeTargets targets(nb);
  // One scratch per possible thread, indexed by omp_get_thread_num inside the loop.
  std::vector<ReverseEdgeScratch> scratch(omp_get_max_threads());
  ParallelForDynamic(nb, 1, [&](int64_t n) {
    InsertReverseEdges(static_cast<int>(n), targets, link, threshold, scratch[omp_get_thread_num()]);
  });
}

}  // namespace vexa
