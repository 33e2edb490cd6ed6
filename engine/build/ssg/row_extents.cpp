/*
 * Computes each row's extent in parallel, scanning back from the row's last slot past ids outside
 * [0, N): a row holding 4, -1, 9, -1 gets 3.
 */
#include "engine/build/ssg/row_extents.h"

#include <cstddef>
#include <cstdint>

#include "engine/build/parallel_for.h"

namespace vexa {

std::vector<int> RowExtents(const Graph<int>& graph) {
  std::vector<int> extents(static_cast<size_t>(graph.N), 0);
  ParallelForStatic(graph.N, [&](int64_t i) {
    const int* row = graph.neighbors + static_cast<size_t>(i) * graph.K;
    int extent = graph.K;
    while (extent > 0 && (row[extent - 1] < 0 || row[extent - 1] >= graph.N)) --extent;
    extents[i] = extent;
  });
  return extents;
}

}  // namespace vexa
