#include "engine/build/vector_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/support/exact_knn.h"
#include "tests/support/fashion_mnist.h"
#include "tests/support/omp_threads.h"

namespace vexa {
namespace {

// 1,000 vectors of 7 values in chunks of 64, scanned by teams of 1 and 4 threads: the first
// vector holding a value that is not finite is found wherever the others lie, in the blocks of
// other threads too, and a null chunk's vectors are not read.
TEST(VectorTable, FirstNonFiniteIsTheFirstOfAllWhateverTheTeam) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float largest = std::numeric_limits<float>::max();
  struct Bad {
    int row;
    int column;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Bad> bad;
    int nullChunk;  // -1: none
    int64_t first;
  };
  const Case cases[] = {
      {"None, the largest finite values included", {{3, 0, largest}, {998, 6, -largest}}, -1, -1},
      {"A NaN in the last value of the last vector", {{999, 6, nan}}, -1, 999},
      {"Three in different blocks", {{900, 2, inf}, {130, 4, -inf}, {600, 0, nan}}, -1, 130},
      {"Two in one vector and one before it", {{2, 6, inf}, {2, 0, nan}, {1, 3, -inf}}, -1, 1},
      {"The first in a null chunk", {{70, 1, nan}, {500, 5, inf}}, 1, 500},
  };
  for (const Case& c : cases) {
    tarvo_test::Dataset data = tarvo_test::RandomDataset(1000, 7, 11);
    for (const Bad& b : c.bad) data.values[static_cast<size_t>(b.row) * 7 + b.column] = b.value;
    std::vector<float*> table = tarvo_test::MakeChunkTable(data, 6);
    if (c.nullChunk >= 0) table[c.nullChunk] = nullptr;
    const VectorTable vectors(table.data(), 6, data.dim, DistanceFP32L2);
    for (const int threads : {1, 4}) {
      const tarvo_test::OmpThreads team(threads);
      EXPECT_EQ(vectors.FirstNonFinite(data.n), c.first) << c.name << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace vexa
