#include "engine/build/ssg/strongly_connected.h"

#include <algorithm>
#include <cstddef>

namespace vexa {

bool StronglyConnected(const Graph<int>& graph, const std::vector<int>& degree) {
  const int N = graph.N;
  if (N <= 1) return true;
  // Tarjan's walk from node 0: a node whose lowest reachable discovery number is its own roots
  // a component. Node 0 roots one; any other root means a component that cannot reach node 0.
  // Until one is found, every node discovered is still on the component stack, so the check of
  // an edge needs no on-stack test.
  std::vector<int> discovered(static_cast<size_t>(N), -1);
  std::vector<int> low(static_cast<size_t>(N));
  struct Frame {
    int node;
    int next;  // the next slot of the node's row to follow
  };
  std::vector<Frame> path;
  int count = 0;
  discovered[0] = low[0] = count++;
  path.push_back(Frame{0, 0});
  while (!path.empty()) {
    const int u = path.back().node;
    if (path.back().next < degree[u]) {
      const int v = graph.neighbors[static_cast<size_t>(u) * graph.K + path.back().next++];
      if (discovered[v] < 0) {
        discovered[v] = low[v] = count++;
        path.push_back(Frame{v, 0});
      } else {
        low[u] = std::min(low[u], discovered[v]);
      }
      continue;
    }
    path.pop_back();
    if (path.empty()) break;
    if (low[u] == discovered[u]) return false;
    const int parent = path.back().node;
    low[parent] = std::min(low[parent], low[u]);
  }
  return count == N;
}

}  // namespace vexa
