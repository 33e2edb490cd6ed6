/*
 * Checks the graph file's reader and writer on a fixed graph of five nodes. FileFields::Bytes
 * writes the file field by field; a save through Graph<int>::SaveToFile must match those bytes
 * exactly, and Graph<int>::LoadFromFile must read them back into a Target. Target fills the
 * caller's graph and header with known values before each read, so every refused read can be
 * checked to have left them as they were. Each case compares all that the reader prints, including
 * the progress lines printed before the refused field. Vector chunks from a successful read are
 * handed to a BuilderState, which releases them.
 */
#include "engine/index/graph_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/build/builder_state.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/peak_resident.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/upper_layers.h"

namespace vexa {
namespace {

using Words = std::vector<int32_t>;

// Five nodes of degree 3 (row 1 keeps a 7 after its end, which is not an id), entry points 2
// and 0, a permutation pair, upper layers of width 2 entered at node 1 (levels 1, 2, 0, 2, 0),
// and five vectors of two floats in chunks of two rows: the last chunk holds one.
const Words kSlots = {1, 2, -1, 0, -1, 7, 3, 4, 0, 2, -1, -1, 0, 1, -1};
// Two entry points, written behind the nep count as 8 bytes.
const Words kEps = {2, 0};
const Words kTrueOrder = {3, 1, 0, 4, 2};
// The inverse of kTrueOrder: true_order holds 3 at position 0, so rev_order[3] is 0, and holds 0
// at position 2, so rev_order[0] is 2.
const Words kRevOrder = {2, 1, 4, 0, 3};
// Counts 2, 4, 0, 4, 0 at width 2 give levels 1, 2, 0, 2, 0; node 1, the upper entry point, has
// the top level 2.
const std::vector<Words> kLists = {{3, -1}, {0, 3, 3, -1}, {}, {1, -1, 1, -1}, {}};
// Row i holds {i + 0.5, -i}, so each row can be told apart by its first float.
const std::vector<float> kVectors = {0.5f, 0, 1.5f, -1, 2.5f, -2, 3.5f, -3, 4.5f, -4};

// Printed once the slots are read, before the two orders.
const std::string kOrdersLine = "Read true_order and rev_order.\n";
// Printed once upper N, K and ep are read, with the values just as read, before any of them is
// checked.
const std::string kUpperLine = "[HNSW1p+] Load N:5, K:2, ep:1\n";
// The last line of every successful read; GraphFileLimitsTest takes a print ending in it as a
// load.
const std::string kDoneLine = "Graph Loading done\n";

// The upper part: N, K, ep, then each list behind its count.
Words Upper(int n, int k, int ep, const std::vector<Words>& lists) {
  // Example: Upper(5, 2, 1, kLists) gives 5, 2, 1, then 2, 3, -1, then 4, 0, 3, 3, -1, then 0,
  // then 4, 1, -1, 1, -1, then 0: 18 words.
  Words words = {n, k, ep};
  for (const Words& list : lists) {
    // The count is the list's length in words, not its number of levels.
    words.push_back(static_cast<int32_t>(list.size()));
    words.insert(words.end(), list.begin(), list.end());
  }
  return words;
}

// The fields of a graph file, written down in their order; nep is the entry points' count
// unless it is given, and the upper words are written whenever there are any.
struct FileFields {
  int32_t dim = 2;
  int32_t consecutiveLog = 1;
  int32_t quantLevel = 3;
  uint8_t metric = 1;
  int32_t graph_type = 1;
  // Unset, the count written is the length of eps; set, it lets a case claim more or other entry
  // points than are written.
  std::optional<int32_t> nep;
  Words eps = kEps;
  int32_t N = 5;
  int32_t K = 3;
  Words slots = kSlots;
  Words true_order = kTrueOrder;
  Words rev_order = kRevOrder;
  Words upper = Upper(5, 2, 1, kLists);
  std::vector<float> vectors = kVectors;

  std::string Bytes() const {
    std::string bytes;
    // Appends raw bytes in the host's byte order, with no padding between fields.
    const auto put = [&bytes](const void* data, size_t size) {
      bytes.append(static_cast<const char*>(data), size);
    };
    // Each word takes 4 bytes.
    const auto words = [&put](const Words& w) { put(w.data(), w.size() * 4); };
    const int32_t count = nep.value_or(static_cast<int32_t>(eps.size()));
    words({dim, consecutiveLog, quantLevel});
    // The metric takes one byte, so every later field starts at an odd offset; the cut table
    // counts it as 1.
    put(&metric, 1);
    words({graph_type, count});
    words(eps);
    words({N, K});
    words(slots);
    words(true_order);
    words(rev_order);
    // Empty for BaseOnly, so that file has no upper part at all.
    words(upper);
    // Ten floats by default: 40 bytes, the last field of the file.
    put(vectors.data(), vectors.size() * 4);
    return bytes;
  }
};

// The same file without upper layers.
FileFields BaseOnly() {
  FileFields fields;
  // Graph type 0 goes with a file that has no upper part; the round trip expects GraphType() 0 and
  // no upper layers after reading it.
  fields.graph_type = 0;
  fields.upper.clear();
  return fields;
}

// The graph that FileFields describes, with or without its upper layers.
Graph<int> MakeGraph(bool with_upper_layers) {
  Graph<int> graph;
  // Five rows of three slots: the 15 words of kSlots.
  graph.Allocate(5, 3);
  std::copy(kSlots.begin(), kSlots.end(), graph.neighbors);
  graph.eps = kEps;
  graph.true_order = kTrueOrder;
  graph.rev_order = kRevOrder;
  // Width 2 and entry 1 match Upper(5, 2, 1, kLists) in the default FileFields, so both graphs
  // save to the same bytes.
  if (with_upper_layers) InstallUpperLayers(&graph, 2, 1, kLists);
  return graph;
}

// A graph and a header in the caller's hands before a read, which a failed read leaves alone.
struct Target {
  // Two nodes of degree 2, one entry point and a small upper part: values that differ from every
  // file used here, so any change made by a refused read shows.
  Target() {
    graph.Allocate(2, 2);
    graph.eps = {1};
    InstallUpperLayers(&graph, 1, 0, {{1}, {}});
    header.dim = 77;
    // Points at this object's own table, so the check can compare addresses.
    header.chunks = sentinel_table;
    slots = graph.neighbors;
    // The addresses are kept so that a read which swapped in new storage, even with equal
    // contents, is caught.
    layers = graph.hnsw1pgraph.get();
  }

  void ExpectUnchanged() const {
    EXPECT_EQ(graph.N, 2);
    EXPECT_EQ(graph.K, 2);
    EXPECT_EQ(graph.neighbors, slots);
    // All four slots are expected at -1, as Allocate left them.
    EXPECT_EQ(Words(graph.neighbors, graph.neighbors + 4), (Words{-1, -1, -1, -1}));
    EXPECT_EQ(graph.eps, Words{1});
    // Expected just as Allocate left it, since no read here touches a target it refused.
    EXPECT_EQ(graph.true_order, (Words{0, 1}));
    EXPECT_EQ(graph.hnsw1pgraph.get(), layers);
    EXPECT_EQ(header.dim, 77);
    EXPECT_EQ(header.chunks, sentinel_table);
  }

  Graph<int> graph;
  GraphFileHeader header;
  // Lives inside the Target, so its address stays valid for as long as header points at it.
  float* sentinel_table[1] = {nullptr};
  const int* slots;
  const Hnsw1pGraph* layers;
};

struct LoadResult {
  int rc;
  std::string printed;
};

// Reads the file at path into target; the vectors of a successful read are handed to a builder
// record, which releases them as it releases every table it adopts.
LoadResult Load(const std::string& path, Target* target) {
  LoadResult result{0, ""};
  result.printed = CapturedStdout(
      [&] { result.rc = Graph<int>::LoadFromFile(target->graph, path.c_str(), target->header); });
  // Only a successful read hands its chunks over; after a refusal header.chunks still points at
  // sentinel_table, which must not be adopted.
  if (result.rc == 0) {
    BuilderState owner("L2", target->header.dim, target->header.consecutiveLog);
    owner.AdoptChunks(target->header.chunks, target->header.consecutiveLog, target->header.nb);
  }
  return result;
}

// Writes the bytes to a file in a fresh scratch directory and reads that file into target.
LoadResult LoadBytes(const std::string& bytes, Target* target) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("graph"), bytes);
  return Load(dir.Path("graph"), target);
}

// Saves graph with a header for kVectors in chunks of 2^consecutiveLog = 2 rows: 5 rows need 3
// chunks of 4, 4 and 2 floats. printed receives all that the writer prints.
int Save(const Graph<int>& graph, const std::string& path, std::string* printed) {
  // Chunks of exactly their rows: a writer that took the last chunk as a full one reads past it.
  std::vector<float> first(kVectors.begin(), kVectors.begin() + 4);
  std::vector<float> second(kVectors.begin() + 4, kVectors.begin() + 8);
  std::vector<float> last(kVectors.begin() + 8, kVectors.end());
  float* table[] = {first.data(), second.data(), last.data()};
  GraphFileHeader header;
  header.dim = 2;
  header.quantLevel = 3;
  header.chunks = table;
  header.metric = 1;
  header.consecutiveLog = 1;
  header.nb = 5;
  int rc = 0;
  *printed = CapturedStdout([&] { rc = Graph<int>::SaveToFile(graph, path.c_str(), header); });
  return rc;
}

// Copies an upper list as ints, for comparison with kLists.
std::vector<int> Ids(const AlignedVector& list) { return std::vector<int>(list.begin(), list.end()); }

void ExpectRoundTrip(bool with_upper_layers) {
  ScratchDir dir;
  const std::string path = dir.Path("graph");
  std::string printed;
  ASSERT_EQ(Save(MakeGraph(with_upper_layers), path, &printed), 0);
  // A successful save prints nothing.
  EXPECT_EQ(printed, "");
  const FileFields fields = with_upper_layers ? FileFields() : BaseOnly();
  // The saved bytes must equal the layout written by hand, which checks the writer's field order
  // as well.
  EXPECT_EQ(FileBytes(path), fields.Bytes());
  // No temporary file is left beside the saved one.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"graph"});

  Target target;
  LoadResult result{0, ""};
  // Reads directly rather than through Load, because the chunks are adopted below to check each
  // row.
  result.printed = CapturedStdout(
      [&] { result.rc = Graph<int>::LoadFromFile(target.graph, path.c_str(), target.header); });
  ASSERT_EQ(result.rc, 0) << result.printed;
  // Without upper layers the upper line is not printed.
  EXPECT_EQ(result.printed, kOrdersLine + (with_upper_layers ? kUpperLine : "") + kDoneLine);
  const GraphFileHeader& header = target.header;
  EXPECT_EQ(header.dim, 2);
  EXPECT_EQ(header.quantLevel, 3);
  EXPECT_EQ(header.metric, 1);
  EXPECT_EQ(header.consecutiveLog, 1);
  EXPECT_EQ(header.nb, 5);
  BuilderState owner("L2", header.dim, header.consecutiveLog);
  owner.AdoptChunks(header.chunks, header.consecutiveLog, header.nb);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::vector<float>(owner.Row(i), owner.Row(i) + 2),
              std::vector<float>(kVectors.begin() + 2 * i, kVectors.begin() + 2 * i + 2))
        << "row " << i;
  }

  const Graph<int>& graph = target.graph;
  EXPECT_EQ(graph.N, 5);
  EXPECT_EQ(graph.K, 3);
  EXPECT_EQ(Words(graph.neighbors, graph.neighbors + 15), kSlots);
  EXPECT_EQ(graph.eps, kEps);
  EXPECT_EQ(graph.true_order, kTrueOrder);
  EXPECT_EQ(graph.rev_order, kRevOrder);
  EXPECT_EQ(graph.GraphType(), with_upper_layers ? 1 : 0);
  // Target installed upper layers before the read; a file of graph type 0 must leave the graph
  // with none.
  if (!with_upper_layers) {
    EXPECT_EQ(graph.hnsw1pgraph, nullptr) << "the caller's upper layers are gone";
    return;
  }
  ASSERT_NE(graph.hnsw1pgraph, nullptr);
  const Hnsw1pGraph& layers = *graph.hnsw1pgraph;
  EXPECT_EQ(layers.N, 5);
  EXPECT_EQ(layers.K, 2);
  EXPECT_EQ(layers.ep, 1);
  // Levels are each list's count divided by the width 2.
  EXPECT_EQ(layers.nodeLevels, (Words{1, 2, 0, 2, 0}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Ids(layers.lists[i]), kLists[i]) << "list " << i;
}

TEST(GraphFile, RoundTripWithUpperLayers) { ExpectRoundTrip(true); }

TEST(GraphFile, RoundTripWithoutUpperLayers) { ExpectRoundTrip(false); }

TEST(GraphFile, PrintsTheHeader) {
  float* table[1] = {nullptr};
  GraphFileHeader header;
  header.dim = 128;
  header.quantLevel = 2;
  header.metric = 0;
  header.consecutiveLog = 10;
  header.nb = 4096;
  const std::string rule = "++++++++++++++++++++++++++++++++++\n";
  // ValidData tells whether chunks is set: 0 while it is null.
  EXPECT_EQ(CapturedStdout([&] { PrintGraphHeader(header); }),
            "\n" + rule + "dim:128, quantLevel:2, ValidData: 0, metric:0, consecutiveLog:10, nb:4096\n" + rule);
  // Any table that is not null, even one that holds only null, gives ValidData 1.
  header.chunks = table;
  header.metric = 1;
  EXPECT_EQ(CapturedStdout([&] { PrintGraphHeader(header); }),
            "\n" + rule + "dim:128, quantLevel:2, ValidData: 1, metric:1, consecutiveLog:10, nb:4096\n" + rule);
}

// The metric byte is kept as it is: any nonzero value stands for "L2", zero for "IP".
TEST(GraphFile, KeepsTheMetricByte) {
  // 7 is neither 0 nor 1 and still comes back unchanged.
  for (uint8_t metric : {0, 1, 7}) {
    FileFields fields;
    fields.metric = metric;
    Target target;
    ASSERT_EQ(LoadBytes(fields.Bytes(), &target).rc, 0);
    EXPECT_EQ(target.header.metric, metric);
  }
}

TEST(GraphFile, MissingFileIsRefused) {
  ScratchDir dir;
  Target target;
  // A file that cannot be opened gets the same message as one too short for dim, with no newline.
  const LoadResult result = Load(dir.Path("missing"), &target);
  EXPECT_EQ(result.rc, -1);
  EXPECT_EQ(result.printed, "No enough bytes to read in the file for read dim.");
  target.ExpectUnchanged();
}

// Cutting the last byte of any field refuses the file at that field, and the caller's graph
// and header stay as they were.
TEST(GraphFile, RefusesAFileCutInsideAnyField) {
  struct Field {
    const char* name;
    size_t bytes;
  };
  // Byte sizes of the fields of FileFields() in file order: eps is 2 words, neighbors 15, each
  // order 5; after ep come the five lists, each a count followed by 2, 4, 0, 4 and 0 words; the
  // vectors are 10 floats. They add up to 249.
  const Field fields[] = {{"dim", 4},        {"consecutiveLog", 4}, {"quantLevel", 4}, {"metric", 1},
                          {"graph_type", 4}, {"nep", 4},            {"eps", 8},        {"N", 4},
                          {"K", 4},          {"neighbors", 60},     {"true_order", 20}, {"rev_order", 20},
                          {"upper N", 4},    {"upper K", 4},        {"ep", 4},         {"count", 4},
                          {"lists", 8},      {"count", 4},          {"lists", 16},     {"count", 4},
                          {"count", 4},      {"lists", 16},         {"count", 4},      {"vectors", 40}};
  const std::string whole = FileFields().Bytes();
  size_t end = 0;
  std::string before;  // the progress lines of the fields already passed
  // end is one past the last byte of the current field.
  for (const Field& field : fields) {
    end += field.bytes;
    Target target;
    // Dropping exactly the last byte of the field leaves every earlier field whole, so the read
    // must stop at this one.
    const LoadResult result = LoadBytes(whole.substr(0, end - 1), &target);
    EXPECT_EQ(result.rc, -1) << field.name;
    // A short read's message has no newline and is the last thing printed.
    EXPECT_EQ(result.printed, before + "No enough bytes to read in the file for read " + field.name + ".");
    target.ExpectUnchanged();
    // The orders line is printed once the neighbors are passed, and the upper line once ep is, so
    // every later cut expects them.
    if (field.name == std::string("neighbors")) before += kOrdersLine;
    if (field.name == std::string("ep")) before += kUpperLine;
  }
  // The table accounts for every byte of the file.
  EXPECT_EQ(end, whole.size());
}

struct LimitCase {
  std::string name;
  std::function<void(FileFields*)> change;
  std::string printed;  // all the file's reader prints
};

// Gives gtest the case's name to show instead of the bytes of the struct.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class GraphFileLimitsTest : public testing::TestWithParam<LimitCase> {};

TEST_P(GraphFileLimitsTest, LoadsOrRefuses) {
  FileFields fields;
  GetParam().change(&fields);
  Target target;
  const LoadResult result = LoadBytes(fields.Bytes(), &target);
  // The whole print is compared, so progress lines printed before a refusal are checked too.
  EXPECT_EQ(result.printed, GetParam().printed);
  // A load is a print that ends in kDoneLine: rc must then be 0, otherwise -1 with the target
  // unchanged.
  const bool loads = result.printed.size() >= kDoneLine.size() &&
                     result.printed.compare(result.printed.size() - kDoneLine.size(), kDoneLine.size(), kDoneLine) == 0;
  EXPECT_EQ(result.rc, loads ? 0 : -1);
  if (!loads) target.ExpectUnchanged();
}

// Sign-extended to 64 bits it prints as 18446744071562067968; every negative value is printed that
// way, -1 as 18446744073709551615.
const int32_t k2To31 = INT32_MIN;  // the bytes 00 00 00 80
const std::string kLoaded = kOrdersLine + kUpperLine + kDoneLine;

// The refusal of a field's value.
std::string Invalid(const std::string& name, const std::string& value) {
  return "Invalid number of " + name + " : " + value + ".\n";
}
// No newline, unlike Invalid.
std::string Short(const std::string& name) { return "No enough bytes to read in the file for read " + name + "."; }

// Identity orders of n nodes.
Words Identity(int n) {
  Words order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  return order;
}

// Each case changes one field of the default file. Limits: dim 1 to 2999, consecutiveLog 1 to 31,
// quantLevel at most 5 and not negative, graph type 0 or 1, nep, N and K at most 1999999999, N * K
// below 2000000000. Ids must lie in 0 to N - 1, and a row may hold -1; ids after a row's first -1
// are not checked, as the 7 in row 1 of kSlots shows. Upper N must equal N, and each count must be
// whole levels of upper K.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphFileLimitsTest,
    testing::Values(
        LimitCase{"Valid", [](FileFields*) {}, kLoaded},
        LimitCase{"DimZero", [](FileFields* f) { f->dim = 0; }, Invalid("dim", "0")},
        LimitCase{"DimNegative", [](FileFields* f) { f->dim = -1; }, Invalid("dim", "18446744073709551615")},
        LimitCase{"Dim3000", [](FileFields* f) { f->dim = 3000; }, Invalid("dim", "3000")},
        LimitCase{"Dim2To31", [](FileFields* f) { f->dim = k2To31; }, Invalid("dim", "18446744071562067968")},
        LimitCase{"Dim2999",
                  [](FileFields* f) {
                    // Five rows of 2999 floats keep the file whole at the largest accepted dim.
                    f->dim = 2999;
                    f->vectors.assign(5 * 2999, 0.25f);
                  },
                  kLoaded},
        LimitCase{"ConsecutiveLogZero", [](FileFields* f) { f->consecutiveLog = 0; },
                  Invalid("consecutiveLog", "0")},
        LimitCase{"ConsecutiveLog32", [](FileFields* f) { f->consecutiveLog = 32; },
                  Invalid("consecutiveLog", "32")},
        LimitCase{"ConsecutiveLogNegative", [](FileFields* f) { f->consecutiveLog = -1; },
                  Invalid("consecutiveLog", "18446744073709551615")},
        LimitCase{"ConsecutiveLog31", [](FileFields* f) { f->consecutiveLog = 31; }, kLoaded},
        LimitCase{"QuantLevelNegative", [](FileFields* f) { f->quantLevel = -1; },
                  Invalid("quantLevel", "18446744073709551615")},
        LimitCase{"QuantLevelSix", [](FileFields* f) { f->quantLevel = 6; }, Invalid("quantLevel", "6")},
        LimitCase{"QuantLevelFive", [](FileFields* f) { f->quantLevel = 5; }, kLoaded},
        LimitCase{"GraphTypeTwo", [](FileFields* f) { f->graph_type = 2; }, Invalid("graph_type", "2")},
        LimitCase{"GraphTypeNegative", [](FileFields* f) { f->graph_type = -1; },
                  Invalid("graph_type", "18446744073709551615")},
        LimitCase{"NepNegative", [](FileFields* f) { f->nep = -1; }, Invalid("nep", "18446744073709551615")},
        LimitCase{"NepAboveTheLimit", [](FileFields* f) { f->nep = 2000000000; }, Invalid("nep", "2000000000")},
        LimitCase{"Nep2To31", [](FileFields* f) { f->nep = k2To31; }, Invalid("nep", "18446744071562067968")},
        // A count within its limit that the file cannot hold is refused before storage is sized.
        LimitCase{"NepAtTheLimit", [](FileFields* f) { f->nep = 1999999999; }, Short("eps")},
        LimitCase{"NoEntryPoints", [](FileFields* f) { f->eps.clear(); }, kLoaded},
        LimitCase{"NNegative", [](FileFields* f) { f->N = -1; }, Invalid("N", "18446744073709551615")},
        LimitCase{"NAboveTheLimit", [](FileFields* f) { f->N = 2000000000; }, Invalid("N", "2000000000")},
        LimitCase{"N2To31", [](FileFields* f) { f->N = k2To31; }, Invalid("N", "18446744071562067968")},
        LimitCase{"NAtTheLimit",
                  [](FileFields* f) {
                    // Each value is within its limit and N * K is 1999999999, but the file holds
                    // only 15 slots, so the read stops at neighbors.
                    f->N = 1999999999;
                    f->K = 1;
                  },
                  Short("neighbors")},
        LimitCase{"NAtTheLimitWithoutSlots",
                  [](FileFields* f) {
                    // With K 0 there are no slot bytes to read, so the orders line is printed and
                    // the read stops at true_order.
                    f->N = 1999999999;
                    f->K = 0;
                  },
                  kOrdersLine + Short("true_order")},
        LimitCase{"KNegative", [](FileFields* f) { f->K = -1; }, Invalid("K", "18446744073709551615")},
        LimitCase{"KAboveTheLimit", [](FileFields* f) { f->K = 2000000000; }, Invalid("K", "2000000000")},
        LimitCase{"K2To31", [](FileFields* f) { f->K = k2To31; }, Invalid("K", "18446744071562067968")},
        LimitCase{"ProductAboveTheLimit",
                  [](FileFields* f) {
                    // Each factor is within its limit; their product of 2000000000 is not.
                    f->N = 2;
                    f->K = 1000000000;
                  },
                  Invalid("N * K", "2000000000")},
        LimitCase{"ProductOfLargeFactors",
                  [](FileFields* f) {
                    // The product is printed exactly, 3999999996000000001, so it is computed in 64
                    // bits without wrapping (it is below 2^63).
                    f->N = 1999999999;
                    f->K = 1999999999;
                  },
                  Invalid("N * K", "3999999996000000001")},
        LimitCase{"EntryPointN", [](FileFields* f) { f->eps = {0, 5}; }, Invalid("eps id", "5")},
        LimitCase{"EntryPointNegative", [](FileFields* f) { f->eps = {-1}; },
                  Invalid("eps id", "18446744073709551615")},
        LimitCase{"NeighbourN", [](FileFields* f) { f->slots[1] = 5; }, Invalid("neighbors", "5")},
        LimitCase{"NeighbourNegative", [](FileFields* f) { f->slots[1] = -2; },
                  Invalid("neighbors", "18446744073709551614")},
        // A search reports true_order entries as labels: both orders must be inverse
        // permutations of 0 .. N - 1.
        LimitCase{"TrueOrderN", [](FileFields* f) { f->true_order[0] = 5; },
                  kOrdersLine + Invalid("true_order", "5")},
        LimitCase{"TrueOrderNegative", [](FileFields* f) { f->true_order[0] = -1; },
                  kOrdersLine + Invalid("true_order", "18446744073709551615")},
        LimitCase{"TrueOrderRepeated",
                  [](FileFields* f) {
                    // Both expected values here and in RevOrderNotTheInverse equal
                    // rev_order[true_order[i]] at the first i where that is not i: rev_order[1] =
                    // 1 at i = 2, and kTrueOrder[3] = 4 at i = 0.
                    f->true_order = {0, 1, 1, 3, 4};
                    f->rev_order = Identity(5);
                  },
                  kOrdersLine + Invalid("rev_order", "1")},
        LimitCase{"RevOrderNotTheInverse", [](FileFields* f) { f->rev_order = kTrueOrder; },
                  kOrdersLine + Invalid("rev_order", "4")},
        LimitCase{"UpperNBelowN", [](FileFields* f) { f->upper[0] = 4; },
                  kOrdersLine + "[HNSW1p+] Load N:4, K:2, ep:1\n" + Invalid("upper N", "4")},
        LimitCase{"UpperNAboveN", [](FileFields* f) { f->upper[0] = 6; },
                  kOrdersLine + "[HNSW1p+] Load N:6, K:2, ep:1\n" + Invalid("upper N", "6")},
        LimitCase{"UpperKNegative", [](FileFields* f) { f->upper[1] = -1; },
                  kOrdersLine + "[HNSW1p+] Load N:5, K:-1, ep:1\n" + Invalid("upper K", "18446744073709551615")},
        LimitCase{"UpperEntryN", [](FileFields* f) { f->upper[2] = 5; },
                  kOrdersLine + "[HNSW1p+] Load N:5, K:2, ep:5\n" + Invalid("ep", "5")},
        LimitCase{"UpperEntryMissing", [](FileFields* f) { f->upper[2] = -1; },
                  kOrdersLine + "[HNSW1p+] Load N:5, K:2, ep:-1\n" + Invalid("ep", "18446744073709551615")},
        LimitCase{"CountNegative", [](FileFields* f) { f->upper = {5, 2, 1, -2}; },
                  kOrdersLine + kUpperLine + Invalid("count", "18446744073709551614")},
        LimitCase{"CountClaimingMoreThanTheFile", [](FileFields* f) { f->upper = {5, 2, 1, 1999999998}; },
                  kOrdersLine + kUpperLine + Short("lists")},
        // Lists hold whole levels.
        LimitCase{"CountNotWholeLevels",
                  [](FileFields* f) { f->upper = Upper(5, 2, 1, {{3, -1, -1}, {}, {}, {}, {}}); },
                  kOrdersLine + kUpperLine + Invalid("count", "3")},
        LimitCase{"CountWithoutWidth", [](FileFields* f) { f->upper = Upper(5, 0, 1, {{3, -1}, {}, {}, {}, {}}); },
                  kOrdersLine + "[HNSW1p+] Load N:5, K:0, ep:1\n" + Invalid("count", "2")},
        LimitCase{"NoWidthNoLevels", [](FileFields* f) { f->upper = Upper(5, 0, 1, {{}, {}, {}, {}, {}}); },
                  kOrdersLine + "[HNSW1p+] Load N:5, K:0, ep:1\n" + kDoneLine},
        LimitCase{"ListIdN", [](FileFields* f) { f->upper = Upper(5, 2, 1, {{5, -1}, {}, {}, {}, {}}); },
                  kOrdersLine + kUpperLine + Invalid("lists", "5")},
        LimitCase{"ListIdNegative", [](FileFields* f) { f->upper = Upper(5, 2, 1, {{-2, -1}, {}, {}, {}, {}}); },
                  kOrdersLine + kUpperLine + Invalid("lists", "18446744073709551614")},
        // An id on level l must name a node that has level l: the descent reads that node's row.
        LimitCase{"ListIdOfANodeWithoutLevels",
                  [](FileFields* f) { f->upper = Upper(5, 2, 1, {{2, -1}, {0, 3, 3, -1}, {}, {1, -1, 1, -1}, {}}); },
                  kOrdersLine + kUpperLine + Invalid("lists level", "2")},
        LimitCase{"ListIdAboveItsNodesTopLevel",
                  [](FileFields* f) { f->upper = Upper(5, 2, 1, {{3, -1}, {0, 3, 0, -1}, {}, {1, -1, 1, -1}, {}}); },
                  kOrdersLine + kUpperLine + Invalid("lists level", "0")},
        LimitCase{"VectorsShort", [](FileFields* f) { f->vectors.pop_back(); },
                  kOrdersLine + kUpperLine + Short("vectors")},
        LimitCase{"BytesAfterTheVectorsIgnored", [](FileFields* f) { f->vectors.push_back(9); }, kLoaded}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// Files of a few bytes (or a few MiB) that claim gigabytes of entry points, slots, list entries
// or vectors are refused before anything of that size is allocated or filled.
TEST(GraphFile, ShortFileClaimingManyEntriesSizesNothing) {
  std::vector<FileFields> claims(4);
  // Within the limit, but the file holds only 8 bytes of entry points.
  claims[0].nep = 1999999999;
  claims[1].N = 1999999999;
  claims[1].K = 1;
  // An even count of 1999999998, whole levels of width 2, claims about 8 GB of list entries.
  claims[2].upper = {5, 2, 1, 1999999998};
  // The claim: 2^18 rows of 2999 floats at 4 bytes each is about 3.1e9 bytes.
  claims[3] = BaseOnly();  // 2^18 nodes in 2 MiB of orders, claiming 3 GB of vectors
  claims[3].dim = 2999;
  claims[3].eps.clear();
  claims[3].N = 1 << 18;
  claims[3].K = 0;
  claims[3].slots.clear();
  // Two orders of 2^18 words each: 1 MiB apiece.
  claims[3].true_order = claims[3].rev_order = Identity(1 << 18);
  claims[3].vectors.clear();
  for (size_t i = 0; i < claims.size(); ++i) {
    const std::string bytes = claims[i].Bytes();
    Target target;
    // Growth is in KiB: 64 * 1024 KiB is 64 MiB, above the 2 MiB file but far below any claimed
    // size.
    const long growth = PeakGrowthKiB([&] { EXPECT_EQ(LoadBytes(bytes, &target).rc, -1) << i; });
    EXPECT_LT(growth, 64 * 1024) << i;
    target.ExpectUnchanged();
  }
}

// The writer replaces a file only with a whole one: a failure leaves the old file byte for byte
// and reports -1 with a line.
TEST(GraphFile, FailedSaveLeavesTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.Path("graph");
  const std::string old = FileFields().Bytes();
  WriteFileBytes(path, old);
  std::string printed;
  {
    // The whole file is 249 bytes, above the 128-byte limit.
    FileSizeLimit limit(128);  // room for the line, not for the file
    EXPECT_EQ(Save(MakeGraph(true), path, &printed), -1);
  }
  // The text after the path is the system's message for a file over the size limit.
  EXPECT_EQ(printed, "[ERROR] Failed to write " + path + ": File too large\n");
  EXPECT_EQ(FileBytes(path), old);
  // The temporary file of the failed write does not stay behind.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"graph"});

  const std::string folder = dir.Path("folder");
  std::filesystem::create_directory(folder);
  WriteFileBytes(folder + "/inside", old);
  // A directory at the path cannot be replaced, and what it holds stays as it was.
  EXPECT_EQ(Save(MakeGraph(false), folder, &printed), -1);
  EXPECT_EQ(printed, "[ERROR] Failed to replace " + folder + ": Is a directory\n");
  EXPECT_EQ(FileBytes(folder + "/inside"), old);

  const std::string missing = dir.Path("missing/graph");
  // With no parent directory the save fails at creating its temporary file, before anything is
  // written.
  EXPECT_EQ(Save(MakeGraph(false), missing, &printed), -1);
  EXPECT_EQ(printed, "[ERROR] Failed to create a temporary file beside " + missing + ": No such file or directory\n");
  // Neither the path nor its parent is created.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"folder", "graph"}));
}

}  // namespace
}  // namespace vexa
