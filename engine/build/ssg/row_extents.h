#ifndef TARVO_ENGINE_BUILD_SSG_ROW_EXTENTS_H_
#define TARVO_ENGINE_BUILD_SSG_ROW_EXTENTS_H_

#include <vector>

#include "engine/search/graph/graph.h"

namespace vexa {

// For every row of graph, one past its last slot that holds an id in [0, N), 0 for a row without
// one: a walk over a row that skips every other id can stop there and visits the same ids. The
// descents' rows hold their ids first and leave most slots empty (on Fashion-MNIST about 8 ids in
// 200 slots), so the searches over an initial graph read and prefetch a line of a row, not 13.
std::vector<int> RowExtents(const Graph<int>& graph);

}  // namespace vexa

#endif  // TARVO_ENGINE_BUILD_SSG_ROW_EXTENTS_H_
