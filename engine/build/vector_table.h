#ifndef TARVO_ENGINE_BUILD_VECTOR_TABLE_H_
#define TARVO_ENGINE_BUILD_VECTOR_TABLE_H_

#include <cstdint>
#include <cstring>

#include "engine/build/batched_distances.h"
#include "engine/search/memory/chunk_row.h"
#include "engine/search/memory/prefetch.h"
#include "engine/search/quant/distance.h"

namespace vexa {

// The build's view of the caller's vectors: a chunk table of 2^consecutiveLog vectors per chunk
// and the distance function of the metric, resolved to its kernel once (with its many-vector
// form). It owns nothing.
class VectorTable {
 public:
  VectorTable(float** chunks, int consecutiveLog, int dim, DistanceFunction distFn)
      : chunks_(chunks),
        consecutiveLog_(consecutiveLog),
        dim_(dim),
        distFn_(ResolveDistance(distFn)),
        many_(ResolveDistanceMany(distFn)) {}

  // The dim floats of vector i.
  const float* Row(int64_t i) const { return ChunkRow(chunks_, consecutiveLog_, dim_, i); }
  // Asks for every cache line of vector i, for a read that comes soon: changes no result.
  void PrefetchRow(int64_t i) const { PrefetchBytes(Row(i), static_cast<size_t>(dim_) * sizeof(float)); }
  // distFn(query, vector id).
  float Distance(const float* query, int64_t id) const { return distFn_(query, Row(id), dim_); }
  // distFn(vector a, vector b).
  float Distance(int64_t a, int64_t b) const { return distFn_(Row(a), Row(b), dim_); }
  // Calls store(i, Distance(query, idAt(i))) for i = 0 .. count - 1 in order, with the same bits
  // as Distance, the distances computed several vectors at a time (one by one for a distance
  // function without a many-vector form).
  template <typename IdAt, typename Store>
  void Distances(const float* query, int count, IdAt&& idAt, Store&& store) const {
    if (many_ == nullptr) {
      for (int i = 0; i < count; ++i) store(i, distFn_(query, Row(idAt(i)), dim_));
      return;
    }
    BatchedDistances(many_, dim_, query, count, [&](int i) { return Row(idAt(i)); }, store);
  }
  // The first of vectors 0 .. n - 1 that holds a value that is not finite, or -1 when there is
  // none. Vectors of null chunks are skipped. Every build reads all of its input here before it
  // starts, so the calling thread's OpenMP team shares the rows: each thread finds the first in
  // its own block and the least of those is the first of all.
  int64_t FirstNonFinite(int64_t n) const {
    int64_t first = n;
#pragma omp parallel for schedule(static) reduction(min : first)
    for (int64_t i = 0; i < n; ++i) {
      if (i < first && chunks_[i >> consecutiveLog_] != nullptr && !RowIsFinite(Row(i), dim_)) first = i;
    }
    return first < n ? first : -1;
  }

 private:
  // Whether every one of the dim values is finite: none has the exponent bits all set (an
  // infinity or a NaN). The loop runs without an exit, which lets the compiler vectorise it.
  static bool RowIsFinite(const float* row, int dim) {
    uint32_t nonFinite = 0;
    for (int c = 0; c < dim; ++c) {
      uint32_t bits;
      std::memcpy(&bits, row + c, sizeof(bits));
      nonFinite |= static_cast<uint32_t>((bits & kExponentBits) == kExponentBits);
    }
    return nonFinite == 0;
  }

  static constexpr uint32_t kExponentBits = 0x7f800000u;

  float** chunks_;  // the caller's
  int consecutiveLog_;
  int dim_;
  DistanceFunction distFn_;
  DistanceManyFunction many_;  // null for a distance function of the caller's own
};

}  // namespace vexa

#endif  // TARVO_ENGINE_BUILD_VECTOR_TABLE_H_
