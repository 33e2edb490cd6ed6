/*
 * Tests MakeGraphSearcher, which picks one of eight searcher types from a metric name and a
 * quantizer name. It prints a line naming the quantizer, then the graph-copy line twice, whether
 * the graph is passed by const reference or taken over. Helpers capture stdout around the factory
 * and return the searcher together with that text. The cases check each type's refine_param and
 * base fields, the defaults of a new searcher, adjacency lines from the degree, take-over without
 * copying storage, the fallback for unknown names, and setters that store values unchecked.
 */
#include "engine/search/searcher/make_graph_searcher.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/search/searcher/graph_searcher.h"
#include "engine/search/searcher/name_tables.h"
#include "tests/search/searcher/searcher_fixture.h"

namespace vexa {
namespace {

using testing_support::MakeGraph;

// The searcher the factory makes for two names, with what it printed.
struct Made {
  // Owns the made searcher, which each test inspects through dynamic_cast to its concrete type.
  std::unique_ptr<SearcherBase> searcher;
  std::string output;
};

// Capture starts before the factory call, so every line it prints lands in output;
// GetCapturedStdout also ends the capture.
Made Make(const Graph<int>& graph, const std::string& metric, const std::string& quant_type) {
  ::testing::internal::CaptureStdout();
  auto searcher = MakeGraphSearcher(graph, metric, quant_type);
  return {std::move(searcher), ::testing::internal::GetCapturedStdout()};
}

// The same from graph, which the searcher takes over.
Made MakeTakingOverThis(Graph<int>&& graph, const std::string& metric, const std::string& quant_type) {
  ::testing::internal::CaptureStdout();
  // Passing an rvalue selects the factory overload that takes the graph over.
  auto searcher = MakeGraphSearcher(std::move(graph), metric, quant_type);
  return {std::move(searcher), ::testing::internal::GetCapturedStdout()};
}

// The same from a copy of graph, made before, that the searcher takes over.
Made MakeTakingOver(const Graph<int>& graph, const std::string& metric, const std::string& quant_type) {
  // The copy is built before MakeTakingOverThis starts capturing, so output holds only what the
  // factory itself prints. This gives both paths the same signature, for the function-pointer
  // choice in the first test.
  return MakeTakingOverThis(Graph<int>(graph), metric, quant_type);
}

// The refine_param of s when s is a searcher of type S, otherwise -1.
template <typename S>
int RefineParamAs(const SearcherBase* s) {
  // dynamic_cast yields null when s is a different type, so -1 marks a type mismatch rather than a
  // real refine_param.
  const auto* searcher = dynamic_cast<const S*>(s);
  return searcher != nullptr ? searcher->refine_param : -1;
}

constexpr char kCopyLine[] = "[Graph] Init Graph with another graph.\n";

TEST(MakeGraphSearcher, MakesEachOfTheEightWithItsLineAndTwoGraphCopies) {
  const Graph<int> graph = MakeGraph({{1}, {0}}, 32, {0});
  struct Case {
    const char* metric;
    const char* quant_type;
    const char* line;
    int refine_param;
    // Each case names its expected concrete type through an instantiation of RefineParamAs.
    int (*refine_param_as_member)(const SearcherBase*);
  };
  // refine_param is 0 for FP32 and FP16, 2 for SQ8U and 10 for SQ4U, for both metrics.
  const Case cases[] = {
      {"L2", "FP32", "We are using NewFP32Quantizer L2.\n", 0, &RefineParamAs<FP32L2Searcher>},
      {"IP", "FP32", "We are using NewFP32Quantizer IP.\n", 0, &RefineParamAs<FP32IPSearcher>},
      {"L2", "FP16", "We are using NewFP16Quantizer L2.\n", 0, &RefineParamAs<FP16L2Searcher>},
      {"IP", "FP16", "We are using NewFP16Quantizer IP.\n", 0, &RefineParamAs<FP16IPSearcher>},
      {"L2", "SQ8U", "We are using NewSQ8Quantizer L2.\n", 2, &RefineParamAs<SQ8L2Searcher>},
      {"IP", "SQ8U", "We are using NewSQ8Quantizer IP.\n", 2, &RefineParamAs<SQ8IPSearcher>},
      {"L2", "SQ4U", "We are using NewSQ4Quantizer L2.\n", 10, &RefineParamAs<SQ4L2Searcher>},
      {"IP", "SQ4U", "We are using NewSQ4Quantizer IP.\n", 10, &RefineParamAs<SQ4IPSearcher>},
  };
  for (const Case& c : cases) {
    for (const bool takeOver : {false, true}) {
      SCOPED_TRACE(std::string(c.metric) + " " + c.quant_type + (takeOver ? ", taking the graph over" : ""));
      const Made made = (takeOver ? MakeTakingOver : Make)(graph, c.metric, c.quant_type);
      EXPECT_EQ(made.output, std::string(c.line) + kCopyLine + kCopyLine);
      EXPECT_EQ(c.refine_param_as_member(made.searcher.get()), c.refine_param);
      // dim and nb are 0 because Build has not run. ef is 32 here, and also with degree 33 in the
      // next test.
      const auto* base = static_cast<const GraphSearcherBase*>(made.searcher.get());
      EXPECT_EQ(base->metric, c.metric);
      EXPECT_EQ(base->quantType, c.quant_type);
      EXPECT_EQ(base->dim, 0);
      EXPECT_EQ(base->nb, 0);
      EXPECT_EQ(made.searcher->GetEf(), 32);
    }
  }
}

TEST(MakeGraphSearcher, SetsTheFieldsOfANewSearcher) {
  const Graph<int> graph = MakeGraph({{1}, {0}}, 33, {0});
  const Made made = Make(graph, "IP", "SQ4U");
  const auto& s = dynamic_cast<const SQ4IPSearcher&>(*made.searcher);
  EXPECT_EQ(s.refine_param, 10);
  EXPECT_EQ(s.ef, 32);
  EXPECT_EQ(s.consecutiveLog, 20);
  EXPECT_EQ(s.po, 1);
  EXPECT_EQ(s.codeLines, 1);
  EXPECT_EQ(s.adjLines, 3);
  EXPECT_EQ(s.adding_pref, -1);
  EXPECT_EQ(s.patience, -1);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.chunks, nullptr);
  EXPECT_EQ(s.quant.codes, nullptr);
  EXPECT_EQ(s.refine_quant.codes, nullptr);
  EXPECT_EQ(s.graph.N, 2);
  EXPECT_EQ(s.graph.K, 33);
  // Different neighbor storage with the same contents shows that Make copied the graph rather than
  // sharing it.
  EXPECT_NE(s.graph.neighbors, graph.neighbors);
  EXPECT_EQ(s.graph.neighbors[0], 1);
}

// Taken over, the graph's storage itself becomes the searcher's: nothing is copied.
TEST(MakeGraphSearcher, TakesAGraphOverWithoutACopy) {
  Graph<int> graph = MakeGraph({{1}, {0}}, 33, {0});
  const int* storage = graph.neighbors;
  const Made made = MakeTakingOverThis(std::move(graph), "IP", "SQ4U");
  const auto& s = dynamic_cast<const SQ4IPSearcher&>(*made.searcher);
  EXPECT_EQ(s.graph.neighbors, storage);
  EXPECT_EQ(s.graph.N, 2);
  EXPECT_EQ(s.adjLines, 3);
}

TEST(MakeGraphSearcher, AdjacencyLinesFollowTheDegree) {
  // The cases fit K four-byte ints rounded up to 64-byte lines: 33 * 4 = 132 bytes need 3 lines,
  // 16 * 4 = 64 need 1.
  for (const auto& [K, lines] : std::vector<std::pair<int, int>>{{32, 2}, {33, 3}, {16, 1}, {0, 0}}) {
    const Made made = Make(MakeGraph({{}, {}}, K, {0}), "L2", "FP32");
    EXPECT_EQ(dynamic_cast<const FP32L2Searcher&>(*made.searcher).adjLines, lines) << "K " << K;
  }
}

TEST(MakeGraphSearcher, UnknownNamesFallBackAndStayInTheSearcher) {
  const Graph<int> graph = MakeGraph({{1}, {0}}, 1, {0});
  // Matching is exact, so lowercase and a trailing space count as unknown. The searcher falls back
  // to L2 yet keeps the given string as its metric.
  for (const char* metric : {"ip", "cosine", "IP "}) {
    const Made made = Make(graph, metric, "FP16");
    EXPECT_EQ(made.output.substr(0, made.output.find('\n')), "We are using NewFP16Quantizer L2.");
    EXPECT_NE(dynamic_cast<const FP16L2Searcher*>(made.searcher.get()), nullptr);
    EXPECT_EQ(static_cast<const GraphSearcherBase&>(*made.searcher).metric, metric);
  }
  // An unknown quantizer name falls back to FP32 with refine_param 0.
  const Made made = Make(graph, "IP", "int8");
  EXPECT_EQ(made.output.substr(0, made.output.find('\n')), "We are using NewFP32Quantizer IP.");
  const auto& s = dynamic_cast<const FP32IPSearcher&>(*made.searcher);
  EXPECT_EQ(s.refine_param, 0);
  EXPECT_EQ(s.quantType, "int8");
  // The lookups of unknown names added no entries: the tables still hold 2 metrics and 4 quantizer
  // names.
  EXPECT_EQ(metric_by_name.size(), 2u);
  EXPECT_EQ(quant_type_by_name.size(), 4u);
  EXPECT_EQ(refine_param_by_name.size(), 4u);
}

// Zero and negative values are stored as given, with no error.
TEST(GraphSearcher, SettersStoreWithoutChecking) {
  const Made made = Make(MakeGraph({{1}, {0}}, 1, {0}), "L2", "FP32");
  auto& s = dynamic_cast<FP32L2Searcher&>(*made.searcher);
  s.SetEf(0);
  EXPECT_EQ(s.GetEf(), 0);
  s.SetEarlyStoppingParams(-5, -5);
  EXPECT_EQ(s.adding_pref, -5);
  EXPECT_EQ(s.patience, -5);
  s.SetPo(7);
  EXPECT_EQ(s.po, 7);
}

}  // namespace
}  // namespace vexa
