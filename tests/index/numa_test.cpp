// NUMA mode on fake machines: the replicas a constructor makes, the walks of the operations with
// their bindings, failures part way through a walk, and the replica that serves each query.

#include <gtest/gtest.h>
#include <numa.h>
#include <omp.h>
#include <sched.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/search/searcher/graph_searcher.h"
#include "tests/index/index_test_support.h"
#include "tests/support/omp_threads.h"
#include "tests/support/scratch_dir.h"

namespace tarvo_test {
namespace {

class NumaTest : public IndexTest {
 protected:
  // A new index of the default parameters on a machine of `nodes` nodes with NUMA mode on.
  static std::unique_ptr<Tarvo> MakeOn(int nodes) {
    FakeNuma::SetMachine(nodes);
    NUMA_ENABLED = true;
    num_numa_nodes = nodes;
    std::unique_ptr<Tarvo> index = MakeIndex(IndexParams{});
    FakeNuma::ClearBindings();
    return index;
  }
  // The same after Add.
  static std::unique_ptr<Tarvo> MakeGraphOn(int nodes) {
    std::unique_ptr<Tarvo> index = MakeOn(nodes);
    vexa::CapturedLines([&] { EXPECT_EQ(index->Add(SmallData().n, SmallData().values.data(), 3, 0, 0), 0); });
    FakeNuma::ClearBindings();
    return index;
  }
  // Whether each replica of index has a graph and a searcher.
  static std::vector<std::pair<bool, bool>> Flags(Tarvo& index) {
    std::vector<std::pair<bool, bool>> flags;
    for (size_t i = 0; i < TarvoTestAccess::ReplicaCount(index); ++i) {
      const TarvoImpl& replica = TarvoTestAccess::Replica(index, i);
      flags.emplace_back(replica.graphBuilt, replica.searcherBuilt);
    }
    return flags;
  }
};

const char kSSGLine[] = "[SSG] R:16, L:32, A:60.00, n_try:10, index_type: SSG, init_builder_type: RNNDescent";

struct ConstructionCase {
  const char* name;
  int machineNodes;
  bool available;
  bool enabled;       // NUMA_ENABLED before
  int globalNodes;    // num_numa_nodes before
  bool enabledAfter;
  int globalAfter;
  size_t replicas;
  std::vector<std::string> lines;
  std::vector<int> bindings;
};

TEST_F(NumaTest, ConstructorMakesOneReplicaPerNodeAndLowersTheGlobals) {
  const ConstructionCase cases[] = {
      {"Unavailable", 1, false, true, 4, false, 1, 1, {kSSGLine}, {}},
      {"ModeOff", 2, true, false, 4, false, 2, 1, {kSSGLine}, {}},
      {"LoweredToTheMachine",
       2,
       true,
       true,
       4,
       true,
       2,
       2,
       {"[+]Numa enabled, initial impl on 2 nodes.", "[+]initial on Node 0", kSSGLine, "[+]initial on Node 1", kSSGLine,
        "[+]initial done."},
       {0, 1, -1}},
      {"NeverRaised", 4, true, true, 2, true, 2, 2, {}, {0, 1, -1}},
      {"FourNodes", 4, true, true, 4, true, 4, 4, {}, {0, 1, 2, 3, -1}},
      {"NoNode",
       2,
       true,
       true,
       0,
       true,
       0,
       0,
       {"[+]Numa enabled, initial impl on 0 nodes.", "[+]initial done."},
       {-1}},
  };
  for (const ConstructionCase& c : cases) {
    FakeNuma::SetMachine(c.machineNodes, c.available);
    NUMA_ENABLED = c.enabled;
    num_numa_nodes = c.globalNodes;
    std::unique_ptr<Tarvo> index;
    const std::vector<std::string> lines =
        vexa::CapturedLines([&] { index = std::make_unique<Tarvo>(16, 16, 32, 60, 0, "L2", "RNNDescent", "SSG"); });
    EXPECT_EQ(NUMA_ENABLED, c.enabledAfter) << c.name;
    EXPECT_EQ(num_numa_nodes, c.globalAfter) << c.name;
    EXPECT_EQ(TarvoTestAccess::ReplicaCount(*index), c.replicas) << c.name;
    if (!c.lines.empty()) {
      EXPECT_EQ(lines, c.lines) << c.name;
    }
    EXPECT_EQ(FakeNuma::Bindings(), c.bindings) << c.name;
  }
}

// Without a fake, the constructor follows the machine it runs on.
TEST_F(NumaTest, LibnumaDecidesOnTheRealMachine) {
  vexa::Numa() = vexa::LibnumaApi();
  NUMA_ENABLED = true;
  num_numa_nodes = 64;
  const std::unique_ptr<Tarvo> index = MakeIndex(IndexParams{});
  EXPECT_EQ(NUMA_ENABLED, vexa::Numa().available() != -1);
  EXPECT_EQ(num_numa_nodes, vexa::Numa().maxNode() + 1);
  EXPECT_EQ(TarvoTestAccess::ReplicaCount(*index), NUMA_ENABLED ? static_cast<size_t>(num_numa_nodes) : 1u);
}

// The node of a CPU that the index asks for before every query of a NUMA search is libnuma's
// answer, for every CPU of the machine and for the CPUs it does not have.
TEST_F(NumaTest, NodeOfCpuIsLibnumasAnswer) {
  if (numa_available() == -1) GTEST_SKIP() << "libnuma finds no NUMA support here";
  const vexa::NumaApi api = vexa::LibnumaApi();
  const int cpus = numa_num_configured_cpus();
  for (int cpu = -1; cpu <= cpus; ++cpu) EXPECT_EQ(api.nodeOfCpu(cpu), numa_node_of_cpu(cpu)) << cpu;
}

// Every operation that changes the index walks the replicas, each on its node, and binds the
// thread to all nodes at the end; saving and serializing use replica 0 alone.
TEST_F(NumaTest, OperationsWalkEveryReplicaOnItsNode) {
  std::unique_ptr<Tarvo> index = MakeOn(4);
  vexa::CapturedLines([&] { EXPECT_EQ(index->Add(SmallData().n, SmallData().values.data(), 3, 0, 0), 0); });
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, 3, -1}));
  EXPECT_EQ(Flags(*index), (std::vector<std::pair<bool, bool>>(4, {true, false})));
  EXPECT_EQ(TarvoTestAccess::DataNum(*index), SmallData().n);

  FakeNuma::ClearBindings();
  vexa::CapturedLines([&] { EXPECT_EQ(index->BuildSearcher(), 0); });
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, 3, -1}));
  EXPECT_EQ(Flags(*index), (std::vector<std::pair<bool, bool>>(4, {true, true})));

  FakeNuma::ClearBindings();
  EXPECT_EQ(Refusals([&] { EXPECT_EQ(index->SetEf(77), 0); }), std::vector<std::string>{});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, 3, -1}));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TarvoTestAccess::Replica(*index, i).searcher->GetEf(), 77);

  FakeNuma::ClearBindings();
  EXPECT_EQ(Refusals([&] { EXPECT_EQ(index->SetEarlyStoppingParams(2, 3), 0); }), std::vector<std::string>{});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, 3, -1}));

  FakeNuma::ClearBindings();
  unsigned char* data = nullptr;
  unsigned long length = 0;
  std::vector<std::string> lines = vexa::CapturedLines([&] { EXPECT_EQ(index->Serialize(data, length), 0); });
  const std::vector<unsigned char> blob(data, data + length);
  delete[] data;
  EXPECT_EQ(lines.front(), "Serialize on Node 0");
  EXPECT_EQ(lines.back(), "Serialize done.");
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, -1}));

  FakeNuma::ClearBindings();
  std::unique_ptr<Tarvo> loaded;
  vexa::CapturedLines([&] { loaded = std::make_unique<Tarvo>(); });
  FakeNuma::ClearBindings();
  lines = vexa::CapturedLines([&] {
    const unsigned long size = blob.size();
    EXPECT_EQ(loaded->Deserialize(blob.data(), size), 0);
  });
  std::vector<std::string> progress;
  for (const std::string& line : lines) {
    if (line.rfind("Deserialize on Node", 0) == 0 || line == "Serialize done.") progress.push_back(line);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"Deserialize on Node 0", "Deserialize on Node 1",
                                                "Deserialize on Node 2", "Deserialize on Node 3",
                                                "Serialize done."}));
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, 3, -1}));
  EXPECT_EQ(Flags(*loaded), (std::vector<std::pair<bool, bool>>(4, {true, true})));
  EXPECT_EQ(loaded->GetNTotal(), SmallData().n);
  // Every replica of the loaded index holds replica 0 of the saved one; the search parameters are
  // not in the blob.
  vexa::CapturedLines([&] {
    loaded->SetEf(77);
    loaded->SetEarlyStoppingParams(2, 3);
  });
  EXPECT_TRUE(SearchAll(*loaded, Queries(), 5, 4) == SearchAll(*index, Queries(), 5, 1));

  FakeNuma::ClearBindings();
  index.reset();
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, 3, -1}));
}

// A walk stops at the first replica that fails; those before it keep what the walk did, the
// index size is not taken, and the thread is bound to all nodes again.
TEST_F(NumaTest, WalkStopsAtTheFirstFailingReplica) {
  std::unique_ptr<Tarvo> index = MakeOn(4);
  TarvoTestAccess::Replica(*index, 2).graphBuilt = true;
  std::vector<std::string> refusals =
      Refusals([&] { EXPECT_EQ(index->Add(SmallData().n, SmallData().values.data(), 3, 0, 0), -1); });
  EXPECT_EQ(refusals, std::vector<std::string>{"[ERROR] Cannot add again after graph is trained."});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, -1}));
  EXPECT_EQ(Flags(*index), (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}, {true, false},
                                                               {false, false}}));
  EXPECT_EQ(TarvoTestAccess::DataNum(*index), 0);
  FakeNuma::ClearBindings();
  refusals = Refusals([&] { EXPECT_EQ(index->Add(SmallData().n, SmallData().values.data(), 3, 0, 0), -1); });
  EXPECT_EQ(refusals, std::vector<std::string>{"[ERROR] Cannot add again after graph is trained."});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, -1}));

  std::unique_ptr<Tarvo> graph = MakeGraphOn(2);
  TarvoTestAccess::Replica(*graph, 1).graphBuilt = false;
  refusals = Refusals([&] { EXPECT_EQ(graph->BuildSearcher(), -1); });
  EXPECT_EQ(refusals, std::vector<std::string>{"[ERROR] no graph is trained; cannot build searcher."});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(Flags(*graph), (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
  FakeNuma::ClearBindings();
  refusals = Refusals([&] { EXPECT_EQ(graph->BuildSearcher(), -1); });
  EXPECT_EQ(refusals, std::vector<std::string>{"[ERROR] searcher has been built."});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, -1}));

  // A replica that cannot take the blob (it has no builder) stops a load after replica 0, which
  // keeps what it had: a load changes every replica or none.
  std::unique_ptr<Tarvo> loaded;
  vexa::CapturedLines([&] { loaded = std::make_unique<Tarvo>(); });
  TarvoTestAccess::Replica(*loaded, 1).builder.reset();
  const std::vector<unsigned char> blob = BlobOf(*graph);
  ASSERT_FALSE(blob.empty());
  FakeNuma::ClearBindings();
  const unsigned long size = blob.size();
  refusals = Refusals([&] { EXPECT_EQ(loaded->Deserialize(blob.data(), size), -1); });
  EXPECT_EQ(refusals, std::vector<std::string>{"[ERROR] Try to load a invalid Index."});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(Flags(*loaded), (std::vector<std::pair<bool, bool>>{{false, false}, {false, false}}));
  EXPECT_EQ(TarvoTestAccess::DataNum(*loaded), 0);
}

// The searcher of each replica of index.
std::vector<const vexa::SearcherBase*> Searchers(Tarvo& index) {
  std::vector<const vexa::SearcherBase*> searchers;
  for (size_t i = 0; i < TarvoTestAccess::ReplicaCount(index); ++i) {
    searchers.push_back(TarvoTestAccess::Replica(index, i).searcher.get());
  }
  return searchers;
}

// A ready index on three nodes and the files of another index, at level 1: the index file and the
// graph file.
class NumaLoadTest : public NumaTest {
 protected:
  void SetUp() override {
    const std::unique_ptr<Tarvo> graph = MakeGraphIndex(IndexParams{}, 1);
    vexa::CapturedLines([&] { EXPECT_EQ(graph->SaveGraph(graphFile_.c_str()), 0); });
    const std::unique_ptr<Tarvo> ready = MakeReadyIndex(IndexParams{}, 1);
    vexa::CapturedLines([&] { EXPECT_EQ(ready->Save(indexFile_.c_str()), 0); });
    index_ = MakeGraphOn(3);
    vexa::CapturedLines([&] { EXPECT_EQ(index_->BuildSearcher(), 0); });
    searchers_ = Searchers(*index_);
    answers_ = SearchAll(*index_, Queries(), 5, 3);
  }

  // Expects index_ as SetUp left it: every replica with its own searcher, answering the same.
  void ExpectUnchanged(const char* name) {
    EXPECT_EQ(Searchers(*index_), searchers_) << name;
    EXPECT_EQ(Flags(*index_), (std::vector<std::pair<bool, bool>>(3, {true, true}))) << name;
    EXPECT_TRUE(SearchAll(*index_, Queries(), 5, 3) == answers_) << name;
  }

  vexa::ScratchDir folder_;
  const std::string indexFile_ = folder_.Path("index");
  const std::string graphFile_ = folder_.Path("graph");
  std::unique_ptr<Tarvo> index_;
  std::vector<const vexa::SearcherBase*> searchers_;
  Answers answers_{0, 0};
};

// One replica that refuses (here one without a builder, on node 2) leaves every replica as it
// was: none answers from the new index while others answer from the old one.
TEST_F(NumaLoadTest, RefusalOnOneNodeChangesNoReplica) {
  const std::string bytes = vexa::FileBytes(indexFile_);
  const std::vector<unsigned char> blob(bytes.begin(), bytes.end());
  std::unique_ptr<vexa::SSG> builder = std::move(TarvoTestAccess::Replica(*index_, 2).builder);
  const struct {
    const char* name;
    std::function<int()> load;
    const char* refusal;
  } cases[] = {
      {"Load", [&] { return index_->Load(indexFile_.c_str()); }, "[ERROR] Try to load a invalid Index."},
      {"LoadGraph", [&] { return index_->LoadGraph(graphFile_.c_str(), -1); },
       "[ERROR] Try to load graph a invalid Index."},
      {"Deserialize",
       [&] {
         const unsigned long length = blob.size();
         return index_->Deserialize(blob.data(), length);
       },
       "[ERROR] Try to load a invalid Index."},
  };
  for (const auto& c : cases) {
    FakeNuma::ClearBindings();
    EXPECT_EQ(Refusals([&] { EXPECT_EQ(c.load(), -1) << c.name; }), std::vector<std::string>{c.refusal}) << c.name;
    EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, -1})) << c.name;
    ExpectUnchanged(c.name);
  }
  TarvoTestAccess::Replica(*index_, 2).builder = std::move(builder);
  EXPECT_EQ(Refusals([&] { EXPECT_EQ(index_->Load(indexFile_.c_str()), 0); }), std::vector<std::string>{});
}

// Each replica reads the file on its own node; a file that another writer replaces in the
// meantime (as a save does, by renaming a new file over it) is refused, and no replica changes.
TEST_F(NumaLoadTest, FileReplacedWhileTheNodesReadItIsRefused) {
  for (const bool graph : {false, true}) {
    const std::string& path = graph ? graphFile_ : indexFile_;
    const std::string other = folder_.Path("other");
    vexa::WriteFileBytes(other, vexa::FileBytes(path));
    bool renamed = false;
    FakeNuma::OnBinding([&](int node) {
      if (node != 1 || renamed) return;
      std::filesystem::rename(other, path);
      renamed = true;
    });
    const std::vector<std::string> refusals = Refusals([&] {
      EXPECT_EQ(graph ? index_->LoadGraph(path.c_str(), -1) : index_->Load(path.c_str()), -1);
    });
    FakeNuma::OnBinding(nullptr);
    EXPECT_EQ(refusals, (std::vector<std::string>{"[ERROR] The file changed while it was loaded.",
                                                  graph ? "[ERROR] Try to load graph a invalid Index."
                                                        : "[ERROR] Try to load a invalid Index."}))
        << graph;
    ExpectUnchanged(graph ? "LoadGraph" : "Load");
  }
}

// Another thread may change the process-wide NUMA mode while an operation walks the replicas (a
// Python constructor writes it, for instance). The operation goes on in the mode it was called in,
// to the end: it neither fails half done nor reaches for the replica of the other mode. Here the
// mode changes at the walk's first binding.
TEST_F(NumaLoadTest, ModeChangedDuringAWalkLeavesTheCallInItsMode) {
  const std::string bytes = vexa::FileBytes(indexFile_);
  const std::vector<unsigned char> blob(bytes.begin(), bytes.end());
  std::unique_ptr<Tarvo> fresh = MakeOn(3);
  const struct {
    const char* name;
    std::function<int()> call;
    Tarvo* index;
  } cases[] = {
      {"Add", [&] { return fresh->Add(SmallData().n, SmallData().values.data(), 3, 0, 0); }, fresh.get()},
      {"Load", [&] { return index_->Load(indexFile_.c_str()); }, index_.get()},
      {"LoadGraph", [&] { return index_->LoadGraph(graphFile_.c_str(), -1); }, index_.get()},
      {"Deserialize",
       [&] {
         const unsigned long length = blob.size();
         return index_->Deserialize(blob.data(), length);
       },
       index_.get()},
  };
  for (const auto& c : cases) {
    FakeNuma::OnBinding([](int) { NUMA_ENABLED = false; });
    int result = -2;
    vexa::CapturedLines([&] { result = c.call(); });
    FakeNuma::OnBinding(nullptr);
    NUMA_ENABLED = true;
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(c.index->GetNTotal(), SmallData().n) << c.name;
    EXPECT_EQ(TarvoTestAccess::DataNum(*c.index), SmallData().n) << c.name;
  }
}

// An index made in NUMA mode frees each replica on its node also when the mode has been turned off
// since (by the constructor of another index).
TEST_F(NumaTest, DestructorFreesTheReplicasOnTheirNodesInEitherMode) {
  std::unique_ptr<Tarvo> index = MakeOn(4);
  NUMA_ENABLED = false;
  index.reset();
  NUMA_ENABLED = true;
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, 2, 3, -1}));
}

// The first CPU of mask.
int FirstCpu(const cpu_set_t& mask) {
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mask)) ++cpu;
  return cpu;
}

// The threads of an OpenMP team that a walk's build starts are not bound to the walk's node: a
// thread started while the caller was bound would take its binding, and keep it for every later
// team of the caller.
TEST_F(NumaTest, TeamThreadsStayUnboundAfterAWalk) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two CPUs";
  std::unique_ptr<Tarvo> index = MakeOn(2);
  // Binding to a node really binds, to the first CPU.
  FakeNuma::OnBinding([&all](int node) {
    cpu_set_t mask = all;
    if (node >= 0) {
      CPU_ZERO(&mask);
      CPU_SET(FirstCpu(all), &mask);
    }
    sched_setaffinity(0, sizeof(mask), &mask);
  });
  // A thread of its own has a team of its own, which no earlier test has started.
  std::vector<int> cpus(4, 0);
  std::thread caller([&] {
    OmpThreads team(4);
    vexa::CapturedLines([&] { EXPECT_EQ(index->Add(SmallData().n, SmallData().values.data(), 3, 0, 0), 0); });
#pragma omp parallel num_threads(4)
    {
      cpu_set_t mask;
      sched_getaffinity(0, sizeof(mask), &mask);
      cpus[omp_get_thread_num()] = CPU_COUNT(&mask);
    }
  });
  caller.join();
  FakeNuma::OnBinding(nullptr);
  EXPECT_EQ(cpus, std::vector<int>(4, CPU_COUNT(&all)));
}

// Setting ef or early stopping walks the replicas on the calling thread alone: it starts no
// OpenMP team, whose idle threads would stay with the caller until it ends.
TEST_F(NumaTest, SettersStartNoThreads) {
  std::unique_ptr<Tarvo> index = MakeGraphOn(2);
  vexa::CapturedLines([&] { ASSERT_EQ(index->BuildSearcher(), 0); });
  const std::function<int()> setters[] = {[&] { return index->SetEf(40); },
                                          [&] { return index->SetEarlyStoppingParams(5, 20); }};
  for (const auto& set : setters) {
    size_t before = 0;
    size_t after = 0;
    int result = -1;
    // A thread of its own has no team yet: a team started for the call would add threads.
    std::thread caller([&] {
      before = ProcessThreads();
      vexa::CapturedLines([&] { result = set(); });
      after = ProcessThreads();
    });
    caller.join();
    EXPECT_EQ(result, 0);
    // At most as many: the caller of the round before, already joined, may still be listed in
    // the first count and gone by the second.
    EXPECT_LE(after, before);
  }
}

struct DispatchCase {
  const char* name;
  int node;         // the node of every CPU; -2: the team thread number modulo 2
  int globalNodes;  // num_numa_nodes while searching
  std::vector<int> served;  // rows answered; the others are untouched with a refusal each
};

// Each row goes to the replica of its thread's node modulo num_numa_nodes; a replica index
// outside the index's replicas falls back to replica 0.
TEST_F(NumaTest, EachRowIsServedByTheReplicaOfItsNode) {
  std::unique_ptr<Tarvo> index = MakeGraphOn(2);
  TarvoTestAccess::Replica(*index, 1).graphBuilt = false;
  vexa::CapturedLines([&] { index->BuildSearcher(); });
  ASSERT_EQ(Flags(*index), (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const DispatchCase cases[] = {
      // Four threads take rows 0-2, 3-5, 6-7 and 8-9; threads 1 and 3 run on node 1.
      {"NodeOfTheThread", -2, 2, {0, 1, 2, 6, 7}},
      {"NodeOne", 1, 2, {}},
      {"NodeThreeModuloTwo", 3, 2, {}},
      {"NodeTwoModuloTwo", 2, 2, all},
      {"NoNodeKnown", -1, 2, all},
      {"GlobalRaisedSinceConstruction", 3, 4, all},
      {"GlobalZero", 1, 0, all},
  };
  Dataset queries = Queries();
  queries.n = 10;
  for (const DispatchCase& c : cases) {
    FakeNuma::SetMachine(2);
    if (c.node != -2) FakeNuma::FixNode(c.node);
    num_numa_nodes = c.globalNodes;
    Answers answers(queries.n, 5);
    int result = -2;
    const std::vector<std::string> refusals = Refusals([&] {
      result = index->Search(queries.n, queries.values.data(), 5, answers.distances.data(), answers.labels.data(), 4);
    });
    // A row left unanswered makes the whole search a failure, though the others are answered.
    EXPECT_EQ(result, c.served.size() == all.size() ? 0 : -1) << c.name;
    EXPECT_EQ(refusals, std::vector<std::string>(10 - c.served.size(), "[ERROR] Searcher not built; cannot search."))
        << c.name;
    std::vector<int> served;
    for (int q = 0; q < queries.n; ++q) {
      if (answers.labels[q * 5] != -7) served.push_back(q);
    }
    EXPECT_EQ(served, c.served) << c.name;
  }
  num_numa_nodes = 2;

  // The parameters are set where a searcher is ready, and the others say why not; the call fails.
  FakeNuma::ClearBindings();
  EXPECT_EQ(Refusals([&] { EXPECT_EQ(index->SetEf(55), -1); }),
            std::vector<std::string>{"[ERROR] no searcher ready; cannot set Ef."});
  EXPECT_EQ(TarvoTestAccess::Replica(*index, 0).searcher->GetEf(), 55);
  EXPECT_EQ(Refusals([&] { EXPECT_EQ(index->SetEarlyStoppingParams(2, 3), -1); }),
            std::vector<std::string>{"[ERROR] no searcher ready; cannot set Ef."});
  EXPECT_EQ(FakeNuma::Bindings(), (std::vector<int>{0, 1, -1, 0, 1, -1}));
  const auto& searcher =
      static_cast<const vexa::FP32L2Searcher&>(*TarvoTestAccess::Replica(*index, 0).searcher);
  EXPECT_EQ(searcher.adding_pref, 2);
  EXPECT_EQ(searcher.patience, 3);
}

// Before BuildSearcher no replica can answer: the search and the parameters fail as they do
// outside NUMA mode, each query or replica saying why, and the outputs stay untouched.
TEST_F(NumaTest, IndexWithoutSearchersFailsToSearchAndToTune) {
  std::unique_ptr<Tarvo> index = MakeGraphOn(2);
  Dataset queries = Queries();
  queries.n = 3;
  Answers answers(queries.n, 5);
  std::vector<std::string> refusals = Refusals([&] {
    EXPECT_EQ(index->Search(queries.n, queries.values.data(), 5, answers.distances.data(), answers.labels.data(), 2),
              -1);
  });
  EXPECT_EQ(refusals, std::vector<std::string>(3, "[ERROR] Searcher not built; cannot search."));
  EXPECT_EQ(answers.labels, std::vector<long>(answers.labels.size(), -7));
  const std::vector<std::string> notReady(2, "[ERROR] no searcher ready; cannot set Ef.");
  EXPECT_EQ(Refusals([&] { EXPECT_EQ(index->SetEf(10), -1); }), notReady);
  EXPECT_EQ(Refusals([&] { EXPECT_EQ(index->SetEarlyStoppingParams(2, 3), -1); }), notReady);
}

// An index used in the other mode than the one it was made in, or made with no node, holds no
// replica for the operations: they refuse, and the sizes read 0.
TEST_F(NumaTest, IndexWithoutReplicasForTheModeRefuses) {
  const char kMissing[] = "[ERROR] impl is nullptr. maybe caused by inconsistent status of NUMA_ENABLED.";
  struct Case {
    const char* name;
    bool madeOn;
    int nodes;
    bool usedOn;
  };
  for (const Case& c : {Case{"MadeOffUsedOn", false, 2, true}, Case{"MadeOnUsedOff", true, 2, false},
                        Case{"NoNode", true, 0, true}}) {
    FakeNuma::SetMachine(2);
    NUMA_ENABLED = c.madeOn;
    num_numa_nodes = c.nodes;
    std::unique_ptr<Tarvo> index = MakeIndex(IndexParams{});
    NUMA_ENABLED = c.usedOn;
    Answers answers(1, 1);
    unsigned char* data = nullptr;
    unsigned long length = 0;
    const unsigned char byte = 0;
    const unsigned long one = 1;
    const std::vector<std::string> refusals = Refusals([&] {
      EXPECT_EQ(index->Add(SmallData().n, SmallData().values.data(), 3, 0, 0), -1);
      EXPECT_EQ(index->BuildSearcher(), -1);
      EXPECT_EQ(index->Serialize(data, length), -1);
      EXPECT_EQ(index->Deserialize(&byte, one), -1);
    });
    EXPECT_EQ(refusals, std::vector<std::string>(4, kMissing)) << c.name;
    EXPECT_EQ(index->GetNTotal(), 0) << c.name;
    EXPECT_EQ(index->GetDim(), 0) << c.name;
  }
}

}  // namespace
}  // namespace tarvo_test
