#include "bench/ann/equal_split_ceiling.h"

#include <omp.h>

#include <algorithm>
#include <chrono>

namespace tarvo_bench {
namespace {

// One share: about 10 ms of dependent multiply-adds, as long as a thread's part of a short pass.
void Share() {
  constexpr long kSteps = 3'000'000;
  volatile double x = 1.0;  // kept in memory so that the loop is neither folded nor vectorised
  for (long i = 0; i < kSteps; ++i) x = x * 1.0000001 + 1e-9;
}

double SecondsOf(void (*run)(int), int threads) {
  const auto start = std::chrono::steady_clock::now();
  run(threads);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void OneThread(int threads) {
  for (int t = 0; t < threads; ++t) Share();
}

void Team(int threads) {
#pragma omp parallel num_threads(threads)
  Share();
}

}  // namespace

double EqualSplitCeiling(int threads, int rounds) {
  double one = 1e300;
  double team = 1e300;
  for (int r = 0; r < rounds; ++r) {
    one = std::min(one, SecondsOf(OneThread, threads));
    Team(threads);  // as the searches are: a pass after one of the same kind
    team = std::min(team, SecondsOf(Team, threads));
  }
  return one / team;
}

}  // namespace tarvo_bench
