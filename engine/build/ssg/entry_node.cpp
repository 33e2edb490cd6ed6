#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/build/ssg/greedy_search.h"
#include "engine/build/sample_distinct_ids.h"
#include "engine/build/ssg/ssg.h"

namespace vexa {

int SSG::FindEntryNode(const Graph<int>& initial, const std::vector<int>& extents) const {
  const VectorTable vectors = Vectors();
  std::vector<float> centroid(static_cast<size_t>(dim), 0.0f);
  // The team splits the components, a line of 16 at a time, and sums each over the rows in row
  // order: the same sums as adding the rows one after another.
  const int lines = (dim + 15) / 16;
#pragma omp parallel for schedule(static)
  for (int line = 0; line < lines; ++line) {
    const int first = line * 16;
    const int end = std::min(dim, first + 16);
    for (int i = 0; i < nb; ++i) {
      const float* row = vectors.Row(i);
      for (int c = first; c < end; ++c) centroid[c] += row[c];
    }
  }
  const float scale = 1.0f / static_cast<float>(nb);
  for (float& value : centroid) value *= scale;

  VisitedBitset visited(nb);
  std::vector<Candidate> searchList(static_cast<size_t>(L) + 1);
  std::vector<int> startIds(static_cast<size_t>(L));
  std::mt19937 rng(static_cast<uint32_t>(std::rand()));
  SampleDistinctIds(rng, startIds.data(), L, nb);
  for (int k = 0; k < L; ++k) {
    searchList[k].id = startIds[k];
    visited.Set(startIds[k]);
  }
  GreedySearch(vectors, centroid.data(), initial, extents, visited, searchList.data(), L, [](int, float) {},
               [](int) {});
  return searchList[0].id;
}

}  // namespace vexa
