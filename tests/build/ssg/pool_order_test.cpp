#include "engine/build/ssg/pool_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/build/ssg/pool_anchors.h"

namespace vexa {
namespace {

// The places of pool's entries in the order std::sort leaves the pool alone in: the pool's
// entries with their places, sorted by std::sort with the pool's own comparison.
std::vector<int> StdSortOrder(const std::vector<LinkEntry>& pool) {
  std::vector<std::pair<LinkEntry, int>> pairs;
  for (size_t i = 0; i < pool.size(); ++i) pairs.emplace_back(pool[i], static_cast<int>(i));
  std::sort(pairs.begin(), pairs.end(),
            [](const std::pair<LinkEntry, int>& a, const std::pair<LinkEntry, int>& b) { return a.first < b.first; });
  std::vector<int> order;
  for (const auto& pair : pairs) order.push_back(pair.second);
  return order;
}

std::vector<LinkEntry> PoolOf(const std::vector<float>& distances) {
  std::vector<LinkEntry> pool;
  for (size_t i = 0; i < distances.size(); ++i) pool.push_back(LinkEntry{static_cast<int>(100 + i), distances[i]});
  return pool;
}

TEST(PoolOrder, IsTheOrderOfStdSort) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string name;
    std::vector<float> distances;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one entry", {3.0f}},
      {"distinct", {5.0f, 1.0f, 4.0f, 2.0f, 3.0f}},
      {"already sorted", {1.0f, 2.0f, 3.0f}},
      {"negative ones, as inner products give", {-1.5f, 2.0f, -7.0f, 0.25f, -0.125f}},
      {"bytes that differ only high up", {65536.0f, 1.0f, 1.0e30f, 1.0e-30f}},
      {"equal distances", {2.0f, 1.0f, 2.0f, 1.0f, 2.0f, 0.5f}},
      {"both zeros, equal for the sort", {0.0f, -0.0f, 1.0f, -0.0f, 0.0f}},
      {"infinities", {inf, 1.0f, -inf, 2.0f}},
      {"two infinities, equal", {inf, 1.0f, inf}},
  };
  PoolOrder order;
  for (const Case& c : cases) {
    const std::vector<LinkEntry> pool = PoolOf(c.distances);
    EXPECT_EQ(order.Of(pool), StdSortOrder(pool)) << c.name;
  }
}

// Pools of up to 900 entries, of distances that all differ or that take few values, sorted one
// after another by one PoolOrder, as a thread of the link pass does.
TEST(PoolOrder, RandomPoolsAgreeWithStdSort) {
  std::mt19937 rng(29);
  std::normal_distribution<float> normal(0.0f, 100.0f);
  PoolOrder order;
  for (int trial = 0; trial < 400; ++trial) {
    const size_t n = rng() % 900;
    const bool fewValues = trial % 2 == 1;
    std::vector<float> distances(n);
    for (float& d : distances) d = fewValues ? static_cast<float>(rng() % 50) : normal(rng);
    const std::vector<LinkEntry> pool = PoolOf(distances);
    ASSERT_EQ(order.Of(pool), StdSortOrder(pool)) << "trial " << trial;
  }
}

TEST(PoolAnchors, SortWithPoolCarriesEachEntrysAnchorDistances) {
  const std::vector<LinkEntry> pool = PoolOf({3.0f, 1.0f, 2.0f, 1.0f});
  PoolAnchors anchors;
  anchors.count = 2;
  anchors.distances = {30, 31, 10, 11, 20, 21, 12, 13};  // two per entry, in pool order
  std::vector<LinkEntry> sorted = pool;
  anchors.SortWithPool(sorted);
  const std::vector<int> order = StdSortOrder(pool);
  ASSERT_EQ(sorted.size(), pool.size());
  for (size_t i = 0; i < pool.size(); ++i) {
    EXPECT_EQ(sorted[i].id, pool[order[i]].id);
    EXPECT_EQ(anchors.Distance(i, 0), std::vector<float>({30, 10, 20, 12})[order[i]]);
    EXPECT_EQ(anchors.Distance(i, 1), std::vector<float>({31, 11, 21, 13})[order[i]]);
  }
  PoolAnchors none;
  std::vector<LinkEntry> alone = pool;
  none.SortWithPool(alone);
  for (size_t i = 0; i < pool.size(); ++i) EXPECT_EQ(alone[i].id, pool[order[i]].id);
}

}  // namespace
}  // namespace vexa
