#ifndef TARVO_ENGINE_BUILD_SSG_STRONGLY_CONNECTED_H_
#define TARVO_ENGINE_BUILD_SSG_STRONGLY_CONNECTED_H_

#include <vector>

#include "engine/search/graph/graph.h"

namespace vexa {

// Whether every node of graph reaches every other along the first degree[u] ids of each row u,
// which must lie in [0, N). A graph without nodes, or of one node, is. One depth-first walk from
// node 0 that stops at the first node found to root a component of its own.
bool StronglyConnected(const Graph<int>& graph, const std::vector<int>& degree);

}  // namespace vexa

#endif  // TARVO_ENGINE_BUILD_SSG_STRONGLY_CONNECTED_H_
