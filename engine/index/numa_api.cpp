#include "engine/index/numa_api.h"

#include <numa.h>

#include <algorithm>
#include <vector>

namespace vexa {
namespace {

// libnuma's node of a CPU, from a table of every configured CPU made on the first call. A NUMA
// search asks for the node of its CPU before every query, and libnuma answers each question by
// allocating and scanning a CPU mask per node (some hundred nanoseconds, a share of a small
// index's query); the machine's CPUs keep their nodes while the process runs. A CPU outside the
// table (-1 from a failed sched_getcpu, say) is left to libnuma.
int NodeOfCpu(int cpu) {
  static const std::vector<int> nodes = [] {
    std::vector<int> table(static_cast<size_t>(std::max(numa_num_configured_cpus(), 0)));
    for (size_t c = 0; c < table.size(); ++c) table[c] = numa_node_of_cpu(static_cast<int>(c));
    return table;
  }();
  if (cpu >= 0 && static_cast<size_t>(cpu) < nodes.size()) return nodes[static_cast<size_t>(cpu)];
  return numa_node_of_cpu(cpu);
}

// numa_run_on_node after libnuma has made its mask of every node's CPUs. libnuma makes each mask
// on the first call that needs it and keeps it in a table without synchronization, so two threads
// binding for the first time at once (two indexes made or changed on two threads) could read a
// mask that the other is still writing. The masks are made once here, before any thread binds.
int RunOnNode(int node) {
  static const bool primed = [] {
    struct bitmask* cpus = numa_allocate_cpumask();
    for (int n = 0; n <= numa_max_node(); ++n) numa_node_to_cpus(n, cpus);
    numa_free_cpumask(cpus);
    return true;
  }();
  static_cast<void>(primed);
  return numa_run_on_node(node);
}

}  // namespace

NumaApi LibnumaApi() { return NumaApi{numa_available, numa_max_node, NodeOfCpu, RunOnNode}; }

NumaApi& Numa() {
  static NumaApi api = LibnumaApi();
  return api;
}

}  // namespace vexa
