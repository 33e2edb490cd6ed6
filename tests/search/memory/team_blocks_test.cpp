#include "engine/search/memory/team_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "tests/support/omp_threads.h"

namespace vexa {
namespace {

TEST(ForEachTeamBlock, SplitsTheIndicesInThreadOrder) {
  const tarvo_test::OmpThreads threads(4);
  std::vector<int64_t> begins(4, -1);
  std::vector<int64_t> ends(4, -1);
  const int team = ForEachTeamBlock(10, [&](int t, int64_t begin, int64_t end) {
    begins[t] = begin;
    ends[t] = end;
  });
  ASSERT_GE(team, 1);
  int64_t next = 0;
  for (int t = 0; t < team; ++t) {
    EXPECT_EQ(begins[t], next) << t;
    next = ends[t];
  }
  EXPECT_EQ(next, 10);
}

// A block that cannot have its own table (std::bad_alloc) or fails otherwise: the exception comes
// out of the call after the team, whichever thread threw it, instead of ending the process, and
// the calling thread's team works again afterwards.
TEST(ForEachTeamBlock, AnExceptionOfABlockLeavesAfterTheTeam) {
  struct Case {
    int threads;
    int thrower;  // the team thread whose block throws; -1: every one
  };
  for (const Case c : {Case{1, 0}, Case{4, 0}, Case{4, 3}, Case{4, -1}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, thrower " << c.thrower);
    const tarvo_test::OmpThreads threads(c.threads);
    std::atomic<int> team{0};
    std::atomic<int> ended{0};
    EXPECT_THROW(ForEachTeamBlock(1000,
                                  [&](int t, int64_t, int64_t) {
                                    team = omp_get_num_threads();
                                    if (c.thrower == -1 || t == c.thrower % omp_get_num_threads()) {
                                      throw std::bad_alloc();
                                    }
                                    ended.fetch_add(1);
                                  }),
                 std::bad_alloc);
    EXPECT_EQ(ended, c.thrower == -1 ? 0 : team - 1) << "the other blocks run to their end";
    EXPECT_THROW(ForEachTeamBlock(10, [](int, int64_t, int64_t) { throw std::runtime_error("block"); }),
                 std::runtime_error);
    int64_t covered = 0;
    ForEachTeamBlock(1000, [&](int, int64_t begin, int64_t end) {
#pragma omp atomic
      covered += end - begin;
    });
    EXPECT_EQ(covered, 1000);
  }
}

}  // namespace
}  // namespace vexa
