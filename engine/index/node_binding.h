#ifndef TARVO_ENGINE_INDEX_NODE_BINDING_H_
#define TARVO_ENGINE_INDEX_NODE_BINDING_H_

#include "engine/index/numa_api.h"

namespace vexa {

// Binds the calling thread, with the threads of the OpenMP teams it starts, to one NUMA node after
// another while it works on their replicas, and all of them to every node again when it goes,
// however the work ends. The runtime keeps a team's threads for the next team, and a thread it
// starts takes the binding of the thread that starts it: bound only through the calling thread, a
// team started during the walk would build on the walk's first node and stay there for good.
class NodeBinding {
 public:
  NodeBinding() = default;
  NodeBinding(const NodeBinding&) = delete;
  NodeBinding& operator=(const NodeBinding&) = delete;
  ~NodeBinding() { BindTeam(-1); }

  // Runs the calling thread and its team on node from now on.
  void To(int node) { BindTeam(node); }

 private:
  // Binds every thread of a team of the calling thread's size, the calling thread among them;
  // -1 binds them to all nodes.
  static void BindTeam(int node) {
#pragma omp parallel
    Numa().runOnNode(node);
  }
};

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_NODE_BINDING_H_
