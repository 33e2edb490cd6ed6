/*
 * Tests the two initial-graph builders, RNN-Descent and NN-Descent, by running each on small
 * random datasets through one shared input and reading the rows back through PackedRow. Each
 * parameterized case runs for both methods and checks the printed progress lines, the contents and
 * order of the rows, recall against an exact ten-nearest graph, and repeatability with one OpenMP
 * thread. A separate test checks that RNN-Descent's peak and retained resident memory stay near
 * the size of one graph. A table of cases pins how NNDescent::OfferToList admits a candidate into
 * a heap-ordered list.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/build/ssg/nn_descent.h"
#include "engine/build/ssg/rnn_descent.h"
#include "tests/build/captured_lines.h"
#include "tests/build/graph_walk.h"
#include "tests/support/exact_knn.h"
#include "tests/support/fashion_mnist.h"
#include "tests/support/peak_resident.h"

namespace vexa {
namespace {

// Passed both to the chunk table and to the descent input, so that the two describe the same
// chunking of the rows.
constexpr int kLog = 5;

enum class Method { kRNN, kNN };

// Gives the parameter its printed form and, in the instantiation at the end, the suffix of each
// test name.
std::string Name(Method method) { return method == Method::kRNN ? "RNNDescent" : "NNDescent"; }
void PrintTo(Method method, std::ostream* os) { *os << Name(method); }

// The initial graph of the method over data, and the lines its run printed.
std::unique_ptr<Graph<int>> InitialGraph(Method method, const tarvo_test::Dataset& data,
                                         std::vector<std::string>* lines = nullptr) {
  std::vector<float*> chunks = tarvo_test::MakeChunkTable(data, kLog);
  // Rows of the resulting graph have 200 slots, and the tests below assert that K.
  const DescentInput input{chunks.data(), kLog, data.n, data.dim, DistanceFP32L2, 200, 10, 100, 12};
  std::unique_ptr<Graph<int>> graph;
  // The lines the run prints are captured while it runs, so a test can compare them and the other
  // tests keep a quiet log.
  const std::vector<std::string> printed =
      CapturedLines([&] { graph = method == Method::kRNN ? RNNDescent(input).Run() : NNDescent(input).Run(); });
  if (lines != nullptr) *lines = printed;
  return graph;
}

class DescentTest : public testing::TestWithParam<Method> {};

TEST_P(DescentTest, PrintsItsLines) {
  std::vector<std::string> lines;
  InitialGraph(GetParam(), tarvo_test::RandomDataset(100, 4, 3), &lines);
  const char* first = GetParam() == Method::kRNN ? "Init using RNN." : "Init using KNN.";
  EXPECT_EQ(lines,
            (std::vector<std::string>{first, "[Graph] Init Graph with another graph.", "[SSG] Start SSG Init."}));
}

TEST_P(DescentTest, RowsHoldDistinctOtherNodesNearestFirst) {
  // Fewer than 201 vectors: no row can fill its 200 slots.
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(150, 6, 4);
  const std::unique_ptr<Graph<int>> graph = InitialGraph(GetParam(), data);
  ASSERT_EQ(graph->N, 150);
  ASSERT_EQ(graph->K, 200);
  for (int i = 0; i < graph->N; ++i) {
    const std::vector<int> row = PackedRow(*graph, i);
    ASSERT_FALSE(row.empty());
    ASSERT_LT(row.size(), 150u);
    EXPECT_EQ(std::set<int>(row.begin(), row.end()).size(), row.size()) << "row " << i;
    // Slots past the packed row hold -1, and each row starts at i * 200 because K is 200.
    for (int j = static_cast<int>(row.size()); j < graph->K; ++j) ASSERT_EQ(graph->neighbors[i * 200 + j], -1);
    // Distances are never negative, so 0 is a lower bound for the first neighbour.
    float previous = 0.0f;
    for (const int id : row) {
      ASSERT_GE(id, 0);
      ASSERT_LT(id, 150);
      ASSERT_NE(id, i);
      const float d = DistanceFP32L2(data.row(i), data.row(id), data.dim);
      EXPECT_GE(d, previous) << "row " << i << " is not sorted";
      previous = d;
    }
  }
}

TEST_P(DescentTest, RowsStartWithTheNearestNeighbours) {
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(1000, 8, 5);
  const std::unique_ptr<Graph<int>> graph = InitialGraph(GetParam(), data);
  const std::vector<int> exact = tarvo_test::ExactKnnGraph(data, 10, false);
  // The nearest neighbour occludes nothing nearer, so RNN-Descent keeps it too; NN-Descent
  // approximates all ten.
  const int depth = GetParam() == Method::kRNN ? 1 : 10;
  // Counts how many of the exact neighbours ranked below depth appear among the first depth
  // entries of the row.
  int found = 0;
  for (int i = 0; i < data.n; ++i) {
    const std::vector<int> row = PackedRow(*graph, i);
    const std::set<int> head(row.begin(), row.begin() + std::min<size_t>(depth, row.size()));
    for (int k = 0; k < depth; ++k) found += head.count(exact[i * 10 + k]);
  }
  // With 1000 rows, NN-Descent must find 9800 of 10000 neighbours and RNN-Descent 980 of 1000.
  EXPECT_GE(static_cast<double>(found) / (data.n * depth), 0.98);
}

// The graph of 20,000 rows of 200 slots (16 MB) is handed over whole: at no time are there two,
// and the memory of the nodes' lists goes back to the system before the graph is handed over.
TEST(RNNDescentMemory, HandsItsGraphOverWithoutACopy) {
  // The test is skipped where peak resident memory cannot be read.
  if (const char* why = PeakMemoryNotMeasurable()) GTEST_SKIP() << why;
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(20000, 4, 9);
  std::unique_ptr<Graph<int>> graph;
  long held = 0;
  const long growth = PeakGrowthKiB([&] {
    const long before = ResidentKiB();
    graph = InitialGraph(Method::kRNN, data);
    held = ResidentKiB() - before;
  });
  ASSERT_EQ(graph->K, 200);
  // Here 20000 * 200 * 4 bytes / 1024 gives 15625 KiB, so peak growth must stay under 39062 KiB
  // and the memory still held after the run under 25000 KiB.
  const long graphKiB = static_cast<long>(graph->N) * graph->K * static_cast<long>(sizeof(int)) / 1024;
  // The graph, the nodes' lists (about as much again here) and less than half a second graph.
  EXPECT_LT(growth, graphKiB * 5 / 2);
  // After it: the graph and a few MiB (threads' stacks, the C library's own records).
  EXPECT_LT(held, graphKiB * 8 / 5);
}

TEST_P(DescentTest, OneThreadRepeatsItself) {
  // The team size is restored after both runs, so later tests run with the usual number of
  // threads.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(300, 6, 6);
  const std::unique_ptr<Graph<int>> a = InitialGraph(GetParam(), data);
  const std::unique_ptr<Graph<int>> b = InitialGraph(GetParam(), data);
  omp_set_num_threads(threads);
  // Compares all 300 rows of 200 slots, padding included.
  EXPECT_TRUE(std::equal(a->neighbors, a->neighbors + 300 * 200, b->neighbors));
}

// One offer of id 9 or id 2 to a list of ids 1 to 4 at distances 1 to 4, with a pool of 4 (full)
// or 5 (room for one).
struct OfferCase {
  const char* name;
  int poolSize;
  Candidate offer;
  std::vector<int> ids;  // the list afterwards, by ascending distance
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class OfferToListTest : public testing::TestWithParam<OfferCase> {};

TEST_P(OfferToListTest, AdmitsUpToTheLargestDistanceOnce) {
  const OfferCase& c = GetParam();
  // The offer is made to a heap ordered by Candidate's own comparison, and it must leave the list
  // a heap.
  std::vector<Candidate> list = {{1, 1.0f, false}, {2, 2.0f, false}, {3, 3.0f, false}, {4, 4.0f, false}};
  std::make_heap(list.begin(), list.end());
  NNDescent::OfferToList(list, c.poolSize, c.offer.id, c.offer.distance);

  EXPECT_TRUE(std::is_heap(list.begin(), list.end()));
  std::sort(list.begin(), list.end());
  std::vector<int> ids;
  for (const Candidate& e : list) {
    ids.push_back(e.id);
    // Only an admitted offer carries isNew, and existing entries keep false, so a refused offer of
    // a present id leaves id 2 as it was.
    EXPECT_EQ(e.isNew, e.id == 9) << "entry " << e.id;
  }
  EXPECT_EQ(ids, c.ids);
}

// Taken together, an offer is admitted only when its id is absent and its distance is at most the
// largest in the list. When the list is full, it takes the largest entry's place. When there is
// room, a farther offer is still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferToListTest,
    testing::Values(OfferCase{"EqualToTheLargestReplacesItWhenFull", 4, {9, 4.0f, true}, {1, 2, 3, 9}},
                    OfferCase{"NearerReplacesTheLargestWhenFull", 4, {9, 0.5f, true}, {9, 1, 2, 3}},
                    OfferCase{"FartherThanTheLargestIsRefused", 5, {9, 4.5f, true}, {1, 2, 3, 4}},
                    OfferCase{"PresentIdIsRefusedWhateverItsDistance", 4, {2, 0.5f, true}, {1, 2, 3, 4}},
                    OfferCase{"ListWithRoomGrows", 5, {9, 4.0f, true}, {1, 2, 3, 4, 9}}),
    [](const testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

// Runs every DescentTest for both methods.
INSTANTIATE_TEST_SUITE_P(Methods, DescentTest, testing::Values(Method::kRNN, Method::kNN),
                         [](const testing::TestParamInfo<Method>& info) { return Name(info.param); });

}  // namespace
}  // namespace vexa
