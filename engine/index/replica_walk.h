#ifndef TARVO_ENGINE_INDEX_REPLICA_WALK_H_
#define TARVO_ENGINE_INDEX_REPLICA_WALK_H_

#include <memory>
#include <utility>
#include <vector>

#include "engine/index/node_binding.h"
#include "engine/index/print_line.h"
#include "engine/index/tarvo_impl.h"

namespace vexa {

// The replicas of an index in NUMA mode: replica i lives on node i.
using Replicas = std::vector<std::unique_ptr<TarvoImpl>>;

// Prints that the index holds no replica for the current NUMA mode (it was made in the other
// mode, or with no node) and gives -1.
inline int ImplMissing() {
  PrintLine("[ERROR] impl is nullptr. maybe caused by inconsistent status of NUMA_ENABLED.");
  return -1;
}

// Runs op(replica i, i) on each replica in order while the calling thread runs on node i, up to
// the first that gives -1; that result, or 0. The replicas before a failed one keep what op did.
// For an op that runs on the calling thread alone (starts no OpenMP team).
template <typename Op>
int WalkReplicasOnCaller(const Replicas& replicas, Op op) {
  NodeBinding binding;
  for (size_t i = 0; i < replicas.size(); ++i) {
    binding.To(static_cast<int>(i));
    if (op(*replicas[i], static_cast<int>(i)) < 0) return -1;
  }
  return 0;
}

// The same for an op that may run an OpenMP team (a build, a load): the caller's team is started
// first, so that it keeps the caller's binding rather than the walk's.
template <typename Op>
int WalkReplicas(const Replicas& replicas, Op op) {
  StartTeamUnbound();
  return WalkReplicasOnCaller(replicas, op);
}

// Gives the replicas of the mode new searchers, every one or none: load(replica, i) reads replica
// i's while the calling thread runs on node i (in NUMA mode), and only when every replica has one
// and complete() agrees does each replica adopt its own. A refusal, or an exception, leaves every
// replica as it was, so that no replica answers from another index than the others. 0 or -1.
template <typename Load, typename Complete>
int LoadReplicas(bool numa, TarvoImpl* impl, const Replicas& replicas, Load load, Complete complete) {
  std::vector<std::unique_ptr<vexa::SearcherBase>> loaded;
  const auto read = [&](TarvoImpl& replica, int i) {
    loaded.push_back(load(replica, i));
    return loaded.back() ? 0 : -1;
  };
  if ((numa ? WalkReplicas(replicas, read) : read(*impl, 0)) != 0 || !complete()) return -1;
  if (!numa) {
    impl->Adopt(std::move(loaded[0]));
    return 0;
  }
  for (size_t i = 0; i < replicas.size(); ++i) replicas[i]->Adopt(std::move(loaded[i]));
  return 0;
}

// Runs op(replica 0) while the calling thread runs on node 0; op's result.
template <typename Op>
int OnReplica0(const Replicas& replicas, Op op) {
  NodeBinding binding;
  binding.To(0);
  return op(*replicas[0]);
}

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_REPLICA_WALK_H_
