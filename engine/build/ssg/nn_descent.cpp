/*
 * Builds an approximate K-nearest-neighbour graph by NN-Descent, all steps working on the shared
 * per-node state in nodes. Each node keeps a bounded max-heap of candidates. Each iteration
 * compares every node's sampled new ids with each other and with its old ids, and offers each
 * distance to both ends under that node's lock. It then sorts and trims the lists, picks the next
 * samples and their reverse samples, and merges the reverse samples in. The steps must run in
 * Run's order: TrimCandidates fills trimmedLargest_ and sets sampleEnd, which CollectSamples
 * reads.
 */
#include "engine/build/ssg/nn_descent.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "engine/build/parallel_for.h"

namespace vexa {

std::unique_ptr<Graph<int>> NNDescent::Run() {
  std::printf("Init using KNN.\n");
  ConstructNodes();
  SeedCandidates(true);
  for (int iteration = 1; iteration <= iters; ++iteration) {
    CompareSampledPairs();
    ReleaseSampleLists();
    TrimCandidates();
    CollectSamples();
    MergeReverseSamples();
  }
  // Only CollectSamples reads these per-node largest distances, so they are released once the
  // iterations end.
  trimmedLargest_ = std::vector<float>();
  graph.Allocate(static_cast<int>(N), K);
  ExtractGraph();
  return HandOverGraph();
}

void NNDescent::CompareSampledPairs() {
  std::vector<std::vector<int>> partnerLists(omp_get_max_threads());
  // Chunks of 100 nodes are handed out dynamically; each thread reuses its own partner buffer,
  // picked by thread number.
  ParallelForDynamic(N, 100, [&](int64_t u) {
    std::vector<int>& partners = partnerLists[omp_get_thread_num()];
    // The sample lists change only in CollectSamples and MergeReverseSamples, not during this step.
    const std::vector<int>& newIds = nodes[u].newIds;
    const std::vector<int>& oldIds = nodes[u].oldIds;
    for (const int a : newIds) {
      partners.clear();
      for (const int b : newIds) {
        // Taking only b > a compares each new–new pair once: with newIds {3, 7} only a = 3 meets
        // 7.
        if (b > a) partners.push_back(b);
      }
      for (const int b : oldIds) {
        // Old–old pairs are never compared; new–old pairs are compared from the new side only.
        if (b != a) partners.push_back(b);
      }
      Distances(
          a, static_cast<int>(partners.size()), [&partners](int i) { return partners[i]; },
          [&](int i, float d) {
            // The distance is the same both ways round, so one measurement is offered to both
            // nodes.
            OfferCandidate(a, partners[i], d);
            OfferCandidate(partners[i], a, d);
          });
    }
  });
}

void NNDescent::OfferCandidate(int v, int w, float d) {
  DescentNode& node = nodes[v];
  std::lock_guard<NodeLock> lock(node.mutex);
  // Lists are never empty: seeding gives every node at least sampleCount - 1 > 0 entries and an
  // offer only replaces entries.
  OfferToList(node.candidates, poolSize, w, d);
}

void NNDescent::OfferToList(std::vector<Candidate>& list, int poolSize, int w, float d) {
  // The list is a max-heap, so front is its farthest entry; a farther distance is rejected before
  // the id scan, while an equal one can still enter.
  if (d > list.front().distance) return;
  for (const Candidate& c : list) {
    if (c.id == w) return;
  }
  // Below poolSize the list grows; when full, the farthest entry is popped to the back and
  // overwritten, keeping the size at poolSize.
  if (list.size() < static_cast<size_t>(poolSize)) {
    list.push_back(Candidate{w, d, true});
  } else {
    std::pop_heap(list.begin(), list.end());
    list.back() = Candidate{w, d, true};
  }
  std::push_heap(list.begin(), list.end());
}

void NNDescent::ReleaseSampleLists() {
  // The lists keep their storage for the next iteration's samples.
  ParallelForStatic(N, [&](int64_t u) {
    nodes[u].newIds.clear();
    nodes[u].oldIds.clear();
  });
}

void NNDescent::TrimCandidates() {
  trimmedLargest_.resize(static_cast<size_t>(N));
  ParallelForStatic(N, [&](int64_t u) {
    DescentNode& node = nodes[u];
    std::vector<Candidate>& list = node.candidates;
    // Sorting breaks the heap order until CollectSamples rebuilds it; after the sort back is the
    // farthest entry, stored below.
    std::sort(list.begin(), list.end());
    if (list.size() > static_cast<size_t>(poolSize)) list.resize(poolSize);
    list.reserve(poolSize);
    // The walk stops after sampleCount new entries or at limit: with sampleCount 2 and flags new,
    // old, new, new it stops at 3.
    const int limit = std::min(static_cast<int>(list.size()), node.sampleEnd + sampleCount);
    int walked = 0;
    if (limit > 0 && sampleCount > 0) {
      int fresh = 0;
      while (walked < limit) {
        if (list[walked++].isNew) ++fresh;
        if (fresh == sampleCount) break;
      }
    }
    node.sampleEnd = walked;
    trimmedLargest_[u] = list.back().distance;
  });
}

void NNDescent::CollectSamples() {
  std::vector<std::mt19937> generators;
  // Each thread draws from its own generator, seeded from seed and its thread index.
  for (int t = 0; t < omp_get_max_threads(); ++t) generators.emplace_back(static_cast<uint32_t>(seed * 5081 + t));
  ParallelForStatic(N, [&](int64_t u) {
    std::mt19937& generator = generators[omp_get_thread_num()];
    DescentNode& node = nodes[u];
    for (int i = 0; i < node.sampleEnd; ++i) {
      Candidate& c = node.candidates[i];
      const bool isNew = c.isNew;
      (isNew ? node.newIds : node.oldIds).push_back(c.id);
      c.isNew = false;
      // A reverse sample is recorded only when c lies farther than c.id's own farthest kept
      // candidate; a NaN distance is skipped.
      if (!(c.distance > trimmedLargest_[c.id])) continue;
      DescentNode& sampled = nodes[c.id];
      std::lock_guard<NodeLock> lock(sampled.mutex);
      std::vector<int>& reverse = isNew ? sampled.reverseNewIds : sampled.reverseOldIds;
      if (reverse.size() < static_cast<size_t>(reverseCap)) {
        reverse.push_back(static_cast<int>(u));
      } else {
        // When the reverse list is full, a random slot is replaced, so the list never exceeds
        // reverseCap.
        reverse[generator() % static_cast<uint32_t>(reverseCap)] = static_cast<int>(u);
      }
    }
    // The heap is restored here because OfferToList in the next iteration relies on front being
    // the farthest entry.
    std::make_heap(node.candidates.begin(), node.candidates.end());
  });
}

void NNDescent::MergeReverseSamples() {
  ParallelForStatic(N, [&](int64_t u) {
    DescentNode& node = nodes[u];
    node.newIds.insert(node.newIds.end(), node.reverseNewIds.begin(), node.reverseNewIds.end());
    node.oldIds.insert(node.oldIds.end(), node.reverseOldIds.begin(), node.reverseOldIds.end());
    // Only oldIds is capped, at 2 × reverseCap; newIds keeps all of its reverse samples.
    if (node.oldIds.size() > static_cast<size_t>(2) * reverseCap)
      node.oldIds.resize(static_cast<size_t>(2) * reverseCap);
    node.reverseNewIds.clear();
    node.reverseOldIds.clear();
  });
}

void NNDescent::ExtractGraph() {
  for (int64_t u = 0; u < N; ++u) {
    std::vector<Candidate>& list = nodes[u].candidates;
    // Each row gets the ids of the up to K nearest candidates in ascending distance; when a list
    // has fewer than K entries, the remaining slots are not written.
    std::sort(list.begin(), list.end());
    const size_t count = std::min(list.size(), static_cast<size_t>(K));
    int* row = GraphRow(u);
    for (size_t j = 0; j < count; ++j) row[j] = list[j].id;
  }
}

}  // namespace vexa
