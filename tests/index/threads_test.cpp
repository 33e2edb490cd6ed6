// Many threads searching one index at once, each on its own thread, get what one thread gets; the
// first indexes of a process made on several threads at once. Plain std::thread callers and
// one-thread searches, so that a ThreadSanitizer build sees every access (the OpenMP runtime is
// not instrumented).

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/index/index_test_support.h"
#include "tests/support/omp_threads.h"

namespace tarvo_test {
namespace {

class TarvoThreads : public IndexTest {};

TEST_F(TarvoThreads, ConcurrentSearchesMatchOneThread) {
  constexpr int kCallers = 8;
  constexpr int kK = 10;
  for (const char* type : {"SSG", "HNSW"}) {
    for (const int level : {0, 1, 2, 3}) {  // every code kind: FP32, SQ8, SQ4, FP16
      IndexParams params;
      params.index_type = type;
      std::unique_ptr<Tarvo> index;
      {
        OmpThreads one(1);  // the build's teams would be OpenMP threads, which the sanitizer cannot follow
        index = MakeReadyIndex(params, level);
      }
      for (const bool earlyStop : {false, true}) {
        SCOPED_TRACE(std::string(type) + " level " + std::to_string(level) + (earlyStop ? " early stop" : ""));
        if (earlyStop) vexa::CapturedLines([&] { index->SetEarlyStoppingParams(3, 4); });
        const Answers alone = SearchAll(*index, Queries(), kK);
        std::vector<Answers> answers(kCallers, Answers(Queries().n, kK));
        std::vector<int> results(kCallers, -2);
        std::vector<std::thread> callers;
        for (int t = 0; t < kCallers; ++t) {
          callers.emplace_back([&, t] {
            for (int pass = 0; pass < 3; ++pass) {
              results[t] = index->Search(Queries().n, Queries().values.data(), kK, answers[t].distances.data(),
                                         answers[t].labels.data(), 1);
            }
          });
        }
        for (std::thread& caller : callers) caller.join();
        for (int t = 0; t < kCallers; ++t) {
          EXPECT_EQ(results[t], 0) << "caller " << t;
          EXPECT_TRUE(answers[t] == alone) << "caller " << t;
        }
      }
    }
  }
}

struct FirstConstructionCase {
  const char* name;
  bool numa;    // NUMA_ENABLED before the threads start
  int threads;  // constructing at once
};

void PrintTo(const FirstConstructionCase& c, std::ostream* os) { *os << c.name; }

class TarvoThreadsFirstConstruction : public IndexTest, public testing::WithParamInterface<FirstConstructionCase> {};

// The first constructors of a process probe the machine and lower the NUMA globals to what it
// has; several at once, on threads of their own, do it one after the other (ThreadSanitizer
// watches), and agree on the count. A count above the machine's makes every constructor here a
// first one.
TEST_P(TarvoThreadsFirstConstruction, ConstructorsOnSeveralThreadsAgreeOnTheGlobals) {
  const FirstConstructionCase& c = GetParam();
  NUMA_ENABLED = c.numa;
  num_numa_nodes = 4;  // the count before any probe; the fake machine has one node
  vexa::CapturedLines([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([t] {
        if (t % 2 == 0) {
          Tarvo empty;
        } else {
          Tarvo index(8, 32, 100, 60, 0, "L2", "RNNDescent", "HNSW");
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(num_numa_nodes, 1);
  EXPECT_EQ(NUMA_ENABLED, c.numa);
}

INSTANTIATE_TEST_SUITE_P(, TarvoThreadsFirstConstruction,
                         ::testing::Values(FirstConstructionCase{"NumaTwoThreads", true, 2},
                                           FirstConstructionCase{"NumaEightThreads", true, 8},
                                           FirstConstructionCase{"NumaOffFourThreads", false, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
