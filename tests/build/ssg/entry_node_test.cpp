#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/build/ssg/row_extents.h"
#include "tests/build/build_test_support.h"
#include "tests/support/omp_threads.h"

namespace vexa {
namespace {

// Eight points of 37 components (two whole lines of 16 and a partial one of 5) whose centroid c
// is exact: 7 in component 0, -4 in component 20, 10 in component 36, 0 elsewhere. Point 0 lies
// 0.5 from c in component 36, point 1 0.625 from it in component 0, points 2 to 7 far off in
// pairs around c (point 3 also balances points 0 and 1). So point 0 is nearest the centroid, and
// a centroid that missed the partial line would make point 1 the nearest.
std::vector<std::vector<float>> CentredPoints() {
  std::vector<float> c(37, 0.0f);
  c[0] = 7.0f;
  c[20] = -4.0f;
  c[36] = 10.0f;
  std::vector<std::vector<float>> points(8, c);
  points[0][36] += 0.5f;
  points[1][0] += 0.625f;
  for (int j = 1; j <= 10; ++j) {
    points[2][j] += 8.0f;
    points[3][j] -= 8.0f;
  }
  points[3][0] -= 0.625f;
  points[3][36] -= 0.5f;
  for (int j = 16; j < 32; ++j) {
    points[4][j] += 6.0f;
    points[5][j] -= 6.0f;
  }
  for (int j = 32; j < 36; ++j) {
    points[6][j] += 5.0f;
    points[7][j] -= 5.0f;
  }
  return points;
}

// With L = N - 1 every node but one is a start id, and the ring of the initial graph leads to
// that one from the node before it, so every node is evaluated.
TEST(FindEntryNode, IsTheNodeNearestTheCentroidForEveryTeamSize) {
  SmallVectors vectors(CentredPoints());
  const int n = vectors.data.n;
  Graph<int> initial;
  initial.Allocate(n, 1);
  for (int i = 0; i < n; ++i) initial.neighbors[i] = (i + 1) % n;
  for (const int threads : {1, 3, 8}) {
    SSG builder(4, n - 1, 60.0f, 0, "L2", "RNNDescent", "SSG", vectors.data.dim, 0);
    vectors.AttachTo(builder);
    tarvo_test::OmpThreads team(threads);
    std::srand(5);
    EXPECT_EQ(builder.FindEntryNode(initial, RowExtents(initial)), 0) << "team " << threads;
  }
}

}  // namespace
}  // namespace vexa
