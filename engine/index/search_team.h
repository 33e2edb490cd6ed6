#ifndef TARVO_ENGINE_INDEX_SEARCH_TEAM_H_
#define TARVO_ENGINE_INDEX_SEARCH_TEAM_H_

#include <omp.h>

#include <cstdint>
#include <exception>
#include <string>

#include "engine/index/print_line.h"
#include "engine/index/search_split.h"
#include "engine/search/memory/parallel_failure.h"

namespace vexa {

// Answers rows 0 .. n - 1 with row(i) in an OpenMP team of min(num_thread, n) threads, each
// thread the StaticSplit block of its number in the team it really got, in increasing order. With
// spread the threads are placed apart from each other (one per NUMA node first). An exception may not
// leave the team: the first one is kept, its thread gives up the rest of its block, and after the
// team it is reported as one "[ERROR] " line and -1. Otherwise 0.
//
// The team has at most n threads: a thread without a row would only be woken for the team and
// wait at its barriers, and its fellows with it (a one-row search would cost the wake-up and
// spinning of num_thread - 1 threads). A single row is answered on the calling thread, without a
// team, its failure reported as a team's is.
template <typename Row>
int SearchTeam(int64_t n, int num_thread, bool spread, const Row& row) {
  ParallelFailure failure;
  const auto block = [&](int threads, int thread) {
    failure.Run([&] {
      const RowRange rows = StaticSplit(n, threads, thread);
      for (int64_t i = rows.begin; i < rows.end; ++i) row(i);
    });
  };
  const int team = n < num_thread ? static_cast<int>(n) : num_thread;
  if (team <= 1) {
    block(1, 0);
  } else if (spread) {
#pragma omp parallel num_threads(team) proc_bind(spread)
    block(omp_get_num_threads(), omp_get_thread_num());
  } else {
#pragma omp parallel num_threads(team)
    block(omp_get_num_threads(), omp_get_thread_num());
  }
  try {
    failure.Rethrow();
  } catch (const std::exception& e) {
    PrintLine(std::string("[ERROR] Search failed: ") + e.what());
    return -1;
  } catch (...) {
    PrintLine("[ERROR] Search failed.");
    return -1;
  }
  return 0;
}

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_SEARCH_TEAM_H_
