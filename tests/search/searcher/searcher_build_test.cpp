// GraphSearcher::Build: the codes in graph order, the released private copy and the printed lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/search/searcher/make_graph_searcher.h"
#include "engine/search/searcher/quantizer_kinds.h"
#include "tests/search/searcher/searcher_fixture.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/exact_knn.h"
#include "tests/support/fashion_mnist.h"
#include "tests/support/omp_threads.h"
#include "tests/support/peak_resident.h"

namespace vexa {
namespace {

using testing_support::BuildSearcher;
using testing_support::MakeGraph;

// Five nodes whose internal order reverses the caller's rows.
Graph<int> ReversedGraph() {
  Graph<int> graph = MakeGraph({{1}, {2}, {3}, {4}, {0}}, 1, {0});
  graph.true_order = {4, 3, 2, 1, 0};
  graph.rev_order = {4, 3, 2, 1, 0};
  return graph;
}

TEST(GraphSearcherBuild, EncodesRowsInGraphOrderAndReleasesThePrivateCopy) {
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(5, 3, 1);
  const auto searcher = BuildSearcher<FP32L2Searcher>(ReversedGraph(), data, 0, 2);
  EXPECT_EQ(searcher->dim, 3);
  EXPECT_EQ(searcher->nb, 5);
  EXPECT_EQ(searcher->consecutiveLog, 2);
  // Code r holds caller row true_order[r], zero-padded to 16 floats.
  EXPECT_EQ(searcher->quant.n, 5);
  for (int r = 0; r < 5; ++r) {
    const float* code = reinterpret_cast<const float*>(searcher->quant.Code(r));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(code[j], data.row(4 - r)[j]);
    for (int j = 3; j < 16; ++j) EXPECT_EQ(code[j], 0.0f);
  }
  EXPECT_EQ(searcher->refine_quant.codes, nullptr);
  EXPECT_EQ(searcher->codeLines, 1);
  // Nothing reads the copy in graph order once the codes are made.
  EXPECT_EQ(searcher->data, nullptr);
  EXPECT_EQ(searcher->chunks, nullptr);
}

// Expects code r of quantizer to be the code of row true_order[r] = 4 - r of data.
template <typename Quantizer>
void ExpectReversedCodes(const Quantizer& quantizer, const tarvo_test::Dataset& data) {
  ASSERT_EQ(quantizer.n, 5);
  std::vector<uint8_t> expected(quantizer.code_size);
  for (int r = 0; r < 5; ++r) {
    std::fill(expected.begin(), expected.end(), 0);
    quantizer.EncodeRow(data.row(4 - r), expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), quantizer.Code(r))) << "code " << r;
  }
}

// Code r of a searcher of type S, and its exact re-rank code when it keeps them, hold caller row
// true_order[r], whether they come from the copy in graph order (a calibration that reads the
// rows) or straight from the caller's chunks; no copy is left either way.
template <typename S>
void ExpectCodesInGraphOrder(int refine_param) {
  SCOPED_TRACE(refine_param);
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(5, 20, 5);
  std::unique_ptr<S> searcher;
  CapturedStdout([&] { searcher = BuildSearcher<S>(ReversedGraph(), data, refine_param, 1); });
  ExpectReversedCodes(searcher->quant, data);
  if (refine_param > 0) ExpectReversedCodes(searcher->refine_quant, data);
  EXPECT_EQ(searcher->data, nullptr);
}

TEST(GraphSearcherBuild, EveryKindEncodesRowsInGraphOrder) {
#define TARVO_EXPECT_KIND(Searcher, Quantizer, type, metric, name, refine_param, level) \
  ExpectCodesInGraphOrder<Searcher>(refine_param);
  TARVO_QUANTIZER_KINDS(TARVO_EXPECT_KIND)
#undef TARVO_EXPECT_KIND
}

// A few rows with room for 2^26 per chunk (as a graph file of a few bytes may claim): the copy
// holds the rows, not the chunk they would fill.
TEST(GraphSearcherBuild, LargeChunksOverFewRowsSizeOnlyTheRows) {
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(5, 3, 1);
  std::unique_ptr<SQ8L2Searcher> searcher;
  const long growth = PeakGrowthKiB([&] { searcher = BuildSearcher<SQ8L2Searcher>(ReversedGraph(), data, 2, 26); });
  EXPECT_LT(growth, 64 * 1024);
  EXPECT_EQ(searcher->quant.n, 5);
}

TEST(GraphSearcherBuild, ReRankingSearchersKeepExactCopiesInGraphOrder) {
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(5, 20, 2);
  const auto searcher = BuildSearcher<SQ8L2Searcher>(ReversedGraph(), data, 2);
  EXPECT_EQ(searcher->refine_quant.n, 5);
  EXPECT_EQ(searcher->refine_quant.code_size, 4u * 32);
  for (int r = 0; r < 5; ++r) {
    const float* code = reinterpret_cast<const float*>(searcher->refine_quant.Code(r));
    for (int j = 0; j < 20; ++j) EXPECT_EQ(code[j], data.row(4 - r)[j]);
    for (int j = 20; j < 32; ++j) EXPECT_EQ(code[j], 0.0f);
  }
}

// Build copies, calibrates and encodes in the calling thread's team; the blob of every searcher
// must not depend on the team's size. The rows come in chunks of 64, in a shuffled graph order.
TEST(GraphSearcherBuild, EveryTeamWritesTheBlobOfOneThread) {
  const int n = 1000;
  const int log = 6;
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(n, 37, 3);
  std::vector<std::vector<int>> rows(n);
  for (int i = 0; i < n; ++i) rows[i] = {(i + 1) % n};
  Graph<int> graph = MakeGraph(rows, 1, {0});
  std::mt19937 rng(9);
  std::shuffle(graph.true_order.begin(), graph.true_order.end(), rng);
  for (int r = 0; r < n; ++r) graph.rev_order[graph.true_order[r]] = r;
  const std::vector<float*> chunks = tarvo_test::MakeChunkTable(data, log);
  for (const auto& [metric, quant_type] : testing_support::kAllSearchers) {
    std::vector<uint8_t> one_thread;
    for (const int threads : {1, 3, 8}) {
      tarvo_test::OmpThreads team(threads);
      std::vector<uint8_t> blob;
      CapturedStdout([&] {
        std::unique_ptr<SearcherBase> searcher = MakeGraphSearcher(graph, metric, quant_type);
        searcher->Build(const_cast<float**>(chunks.data()), log, n, data.dim);
        blob.assign(searcher->GetDataSize(), 0);
        size_t length = blob.size();
        size_t offset = 0;
        ASSERT_EQ(searcher->SaveSearcherToMem(blob.data(), &length, &offset), 0);
      });
      if (threads == 1) one_thread = blob;
      EXPECT_EQ(blob, one_thread) << metric << " " << quant_type << ", team " << threads;
    }
  }
}

TEST(GraphSearcherBuild, PrefetchLinesFollowTheCodeSize) {
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(5, 100, 3);
  const auto searcher = BuildSearcher<FP32L2Searcher>(ReversedGraph(), data);
  EXPECT_EQ(searcher->quant.code_size, 448u);
  EXPECT_EQ(searcher->codeLines, 7);
}

// The lines that Build prints over n random vectors of dimension 10, after the two graph copies
// of the constructor; the times and the trimmed range that vary are replaced by "T" and "R".
template <typename S>
std::vector<std::string> BuildLines(int refine_param, int n) {
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(n, 10, 4);
  const Graph<int> graph = MakeGraph(std::vector<std::vector<int>>(n), 1, {0});
  ::testing::internal::CaptureStdout();
  BuildSearcher<S>(graph, data, refine_param);
  const std::string output = ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (line.rfind("Done basic quantizer training, cost ", 0) == 0 && line.back() == 's') line = "cost T";
    if (line.rfind("[INFO] Done SQ4 train, minn:", 0) == 0) line = "[INFO] Done SQ4 train R";
    lines.push_back(line);
  }
  return lines;
}

constexpr char kCopyLine[] = "[Graph] Init Graph with another graph.";
constexpr char kFP32Line[] = "FP32Quantizer are exact quantizer, not exact works needed for train.";

TEST(GraphSearcherBuild, PrintsItsProgressInOrder) {
  EXPECT_EQ(BuildLines<FP32L2Searcher>(0, 5), (std::vector<std::string>{kCopyLine, kCopyLine,
                                                                         "Processing Graph reordering.", kFP32Line,
                                                                         "cost T"}));
  EXPECT_EQ(BuildLines<SQ8IPSearcher>(2, 5), (std::vector<std::string>{kCopyLine, kCopyLine,
                                                                        "Processing Graph reordering.", "cost T",
                                                                        kFP32Line}));
  EXPECT_EQ(BuildLines<FP16L2Searcher>(0, 5),
            (std::vector<std::string>{kCopyLine, kCopyLine, "Processing Graph reordering.",
                                      "[FP16 L2 Quant] d:10, d_align:32, code_size:64, data_size: 2",
                                      "FP16L2 Quantizer are exact quantizer, not exact works needed for train.",
                                      "cost T"}));
  EXPECT_EQ(BuildLines<SQ4L2Searcher>(10, 100),
            (std::vector<std::string>{kCopyLine, kCopyLine, "Processing Graph reordering.",
                                      "[INFO] Start SQ4 train, params: top:11, n:100, d:10, drop_ratio:0.0100",
                                      "[INFO] Done SQ4 train R", "cost T", kFP32Line}));
}

TEST(GraphSearcherBuild, NeverHoldsThePrivateCopyBesideTheRefineCodes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers hold freed blocks back and add shadow memory";
#else
  // An 8-bit searcher with re-ranking over 32 MiB of rows: the copy in graph order (32 MiB) and the
  // codes (8 MiB) while the coarse codes are made, then the codes and the exact copies (32 MiB);
  // the three at once would be 72 MiB.
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(16384, 512, 11);
  std::vector<std::vector<int>> rows(static_cast<size_t>(data.n));
  const Graph<int> graph = MakeGraph(rows, 1, {0});
  const long rawKiB = static_cast<long>(data.values.size() * sizeof(float) / 1024);
  std::unique_ptr<SQ8L2Searcher> searcher;
  const long growth = PeakGrowthKiB(
      [&] { CapturedStdout([&] { searcher = BuildSearcher<SQ8L2Searcher>(graph, data, 2, 20); }); });
  EXPECT_LT(growth, rawKiB * 7 / 4) << "KiB of rows: " << rawKiB;
#endif
}

TEST(GraphSearcherBuild, StorageThatCannotBeHadThrows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer allocator aborts on this request instead of failing it";
#else
  // 2,000,000,000 rows of 2999 floats: some 22 TiB for the private copy of the 8-bit searcher and
  // for the codes of the 32-bit one, refused before a row (here only the first exists) is read.
  const tarvo_test::Dataset data = tarvo_test::RandomDataset(1, 2999, 7);
  float* chunk = const_cast<float*>(data.values.data());
  auto exact = std::make_unique<FP32L2Searcher>(MakeGraph({{}}, 1, {0}), "L2", "FP32", 0);
  EXPECT_THROW(exact->Build(&chunk, 31, 2000000000, 2999), std::bad_alloc);
  EXPECT_EQ(exact->quant.codes, nullptr);
  auto scalar = std::make_unique<SQ8L2Searcher>(MakeGraph({{}}, 1, {0}), "L2", "SQ8U", 0);
  EXPECT_THROW(scalar->Build(&chunk, 31, 2000000000, 2999), std::bad_alloc);
  EXPECT_EQ(scalar->data, nullptr);
#endif
}

TEST(GraphSearcherBuild, NoVectorsGiveASearcherThatFindsNothing) {
  const Graph<int> empty = MakeGraph({}, 4, {});
  for (const char* metric : {"L2", "IP"}) {
    for (const char* quant_type : {"FP32", "FP16", "SQ8U", "SQ4U"}) {
      SCOPED_TRACE(std::string(metric) + " " + quant_type);
      auto searcher = MakeGraphSearcher(empty, metric, quant_type);
      float* no_chunks = nullptr;
      searcher->Build(&no_chunks, 4, 0, 8);
      searcher->UpdatePrefetchLines();
      const float query[8] = {};
      int64_t labels[2] = {-7, -7};
      float distances[2] = {9.0f, 9.0f};
      searcher->SearchQuery(query, 2, labels, distances);
      EXPECT_EQ(labels[0], -7);
      EXPECT_EQ(distances[0], 9.0f);
    }
  }
}

}  // namespace
}  // namespace vexa
