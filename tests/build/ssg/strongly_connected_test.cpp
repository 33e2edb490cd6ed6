/*
 * Checks StronglyConnected against graphs built by RowsGraph, which lays each node's ids at the
 * start of its K-slot row and records in degree how many of them count as edges. A table of small
 * shapes fixes the expected answer for each, a second test shows that an id stored past a row's
 * degree is ignored, and a seeded random test compares every answer with a walk from every node.
 * The walk helper takes only the graph, not the degrees.
 */
#include "engine/build/ssg/strongly_connected.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/build/graph_walk.h"

namespace vexa {
namespace {

// A graph of rows.size() nodes of K slots holding rows[i] first, with degree[i] = rows[i].size().
struct RowsGraph {
  // Slots past rows[i].size() keep whatever Allocate left in them; only degree says where each
  // row's edges end. No row here may hold more than K ids.
  RowsGraph(const std::vector<std::vector<int>>& rows, int K) {
    graph.Allocate(static_cast<int>(rows.size()), K);
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t j = 0; j < rows[i].size(); ++j) graph.neighbors[i * K + j] = rows[i][j];
      degree.push_back(static_cast<int>(rows[i].size()));
    }
  }

  Graph<int> graph;
  std::vector<int> degree;
};

TEST(StronglyConnected, Cases) {
  struct Case {
    std::string name;
    std::vector<std::vector<int>> rows;
    bool connected;
  };
  const std::vector<Case> cases = {
      {"no nodes", {}, true},
      {"one node", {{}}, true},
      {"cycle", {{1}, {2}, {0}}, true},
      {"chain", {{1}, {2}, {}}, false},
      {"node 0 not reached back", {{1}, {2}, {1}}, false},
      {"node not reached from 0", {{1}, {0}, {0}}, false},
      {"two cycles joined both ways", {{1}, {0, 2}, {3}, {2, 0}}, true},
      {"two cycles joined one way", {{1}, {0, 2}, {3}, {2}}, false},
      {"a later id closes the cycle", {{1, 2}, {2}, {1, 0}}, true},
  };
  for (const Case& c : cases) {
    // Every case uses K = 3, and the longest row in the table has two ids, so every row fits.
    const RowsGraph g(c.rows, 3);
    EXPECT_EQ(StronglyConnected(g.graph, g.degree), c.connected) << c.name;
  }
}

TEST(StronglyConnected, FollowsOnlyTheFirstDegreeIds) {
  // With K = 2 this is the cycle 0→1→2→0, and slot 2 * 2 + 1 is row 2's second slot.
  RowsGraph g({{1}, {2}, {0}}, 2);
  g.graph.neighbors[2 * 2 + 1] = 1;  // past row 2's degree: not an edge
  // With degree 0, node 2 has no edges, so neither 0 nor 1 is reached from it and the answer is
  // false, although the slot past the degree holds 1.
  g.degree[2] = 0;
  EXPECT_FALSE(StronglyConnected(g.graph, g.degree));
  g.degree[2] = 1;
  EXPECT_TRUE(StronglyConnected(g.graph, g.degree));
}

// Small random graphs against the definition: every node reaches all nodes.
TEST(StronglyConnected, AgreesWithAWalkFromEveryNode) {
  std::mt19937 rng(17);
  int connected = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    // n runs from 1 to 7 and each row gets 0 to 3 ids drawn from [0, n), so repeats and self-loops
    // occur.
    const int n = 1 + static_cast<int>(rng() % 7);
    const int K = 3;
    std::vector<std::vector<int>> rows(static_cast<size_t>(n));
    for (auto& row : rows) {
      const int count = static_cast<int>(rng() % (K + 1));
      for (int j = 0; j < count; ++j) row.push_back(static_cast<int>(rng() % n));
    }
    const RowsGraph g(rows, K);
    bool expected = true;
    // This is the definition itself: the graph counts as connected only when each of the n start
    // nodes reaches all n nodes.
    for (int s = 0; s < n; ++s) expected = expected && ReachableCount(g.graph, s) == n;
    connected += expected ? 1 : 0;
    ASSERT_EQ(StronglyConnected(g.graph, g.degree), expected) << "trial " << trial;
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(connected, 300);
  // With the fixed seed the count is reproducible; the bounds keep it between 10% and 90% of the
  // 3000 trials.
  EXPECT_LT(connected, 2700);
}

}  // namespace
}  // namespace vexa
