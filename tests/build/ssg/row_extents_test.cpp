#include "engine/build/ssg/row_extents.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexa {
namespace {

TEST(RowExtents, EndOnePastTheLastIdInRange) {
  struct Case {
    std::vector<int> row;
    int extent;
  };
  // Three nodes, four slots per row.
  const std::vector<Case> cases = {
      {{1, 2, 0, 1}, 4},     // full
      {{1, 2, -1, -1}, 2},   // ids first, the usual row
      {{-1, -1, 2, -1}, 3},  // an id behind empty slots
      {{0, 3, -2, 7}, 1},    // ids outside [0, 3) end nothing
      {{-1, -1, -1, -1}, 0},
  };
  for (const Case& c : cases) {
    Graph<int> graph;
    graph.Allocate(3, 4);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 4; ++j) graph.neighbors[i * 4 + j] = i == 1 ? c.row[j] : -1;
    }
    const std::vector<int> extents = RowExtents(graph);
    EXPECT_EQ(extents, (std::vector<int>{0, c.extent, 0})) << "row " << ::testing::PrintToString(c.row);
  }
}

}  // namespace
}  // namespace vexa
