#ifndef TARVO_ENGINE_INDEX_NODE_BINDING_H_
#define TARVO_ENGINE_INDEX_NODE_BINDING_H_

#include <omp.h>

#include "engine/index/numa_api.h"

namespace vexa {

// Binds the calling thread to one NUMA node after another while it works on their replicas,
// and to all nodes again when it goes, however the work ends.
class NodeBinding {
 public:
  NodeBinding() = default;
  NodeBinding(const NodeBinding&) = delete;
  NodeBinding& operator=(const NodeBinding&) = delete;
  ~NodeBinding() { Numa().runOnNode(-1); }

  // Runs the calling thread on node from now on.
  void To(int node) { Numa().runOnNode(node); }
};

// Starts the calling thread's OpenMP team before a walk binds the thread. The runtime keeps a
// team's threads for the next team, and a thread it starts takes the binding of the thread that
// starts it: a team first started during a walk, by a build or a load, would run on the walk's
// first node for good. Started before, it keeps the binding the caller gave it.
inline void StartTeamUnbound() {
  // A region with nothing in it is left out by the compiler; this one asks each thread its number.
  int threads = 0;
#pragma omp parallel reduction(max : threads)
  threads = omp_get_thread_num() + 1;
  static_cast<void>(threads);
}

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_NODE_BINDING_H_
