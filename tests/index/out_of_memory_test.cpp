// Calls of an index that run out of memory part way. This executable replaces operator new with
// one that fails, on every thread, for blocks of at least a size a test sets, so that a call meets
// the failure where a process short of memory would: on the calling thread or on a thread of an
// OpenMP team.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/index/tarvo.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/scratch_dir.h"

namespace {

// Blocks of at least this many bytes cannot be had; 0: every block can.
std::atomic<size_t> failFrom{0};
// While above 0, counts the blocks asked for down, on every thread; the block that brings it to 0
// cannot be had (the blocks after it can).
std::atomic<long> failCountdown{0};

}  // namespace

// None inlined into the callers, where the compiler would take malloc() and free() for a mismatch
// with new and delete. The array and nothrow forms are replaced too: the C++ runtime's would come
// here, but AddressSanitizer's do not, and would neither fail nor match these deletes. The aligned
// forms stay the runtime's, new and delete alike.
[[gnu::noinline]] void* operator new(std::size_t size) {
  const size_t limit = failFrom.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (failCountdown.load(std::memory_order_relaxed) > 0 && failCountdown.fetch_sub(1) == 1) {
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return ::operator new(size, nothrow);
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace vexa {
namespace {

// Allocations that fail while the object lives: every block of at least some size, or only the
// nth block asked for.
class FailingAllocations {
 public:
  static FailingAllocations FromBytes(size_t bytes) { return FailingAllocations(bytes, 0); }
  static FailingAllocations OnlyTheNth(long nth) { return FailingAllocations(0, nth); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  ~FailingAllocations() {
    failFrom = 0;
    failCountdown = 0;
  }
  // Whether the nth block has been asked for (and failed).
  static bool NthFailed() { return failCountdown.load() <= 0; }

 private:
  FailingAllocations(size_t bytes, long nth) {
    failFrom = bytes;
    failCountdown = nth;
  }
};

constexpr int kRows = 2000;
constexpr int kDim = 16;

// kRows normal rows of kDim floats. Their index file (about 400 kB at level 0) is smaller than
// the 1 MiB buffer through which files are written.
std::vector<float> Rows() {
  std::vector<float> rows(static_cast<size_t>(kRows) * kDim);
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  for (float& v : rows) v = normal(rng);
  return rows;
}

// The descriptors the process has open.
int OpenDescriptors() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// A save whose file writer cannot have its buffer fails with -1 and, as the save's other
// allocations do, with no line of its own (only the call's outcome line); it leaves the file that
// was there and nothing beside it, keeps no descriptor, and the next save writes the file.
TEST(AllocationFailure, ASaveWithoutMemoryForItsWriterFailsAndLeavesNothing) {
  NUMA_ENABLED = false;
  const std::vector<float> rows = Rows();
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "SaveGraph" : "Save");
    ScratchDir dir;
    const std::string path = dir.Path("index");
    WriteFileBytes(path, "the earlier file");
    Tarvo index(kDim, 32, 64, 60, "L2", "RNNDescent");
    ASSERT_EQ(index.Add(kRows, rows.data(), 10, 0), 0);
    if (!graph) {
      ASSERT_EQ(index.BuildSearcher(), 0);
    }
    const auto save = [&] { return graph ? index.SaveGraph(path.c_str()) : index.Save(path.c_str()); };
    const int descriptors = OpenDescriptors();
    int result = 0;
    std::string printed;
    {
      const FailingAllocations failing = FailingAllocations::FromBytes(size_t{1} << 20);
      printed = CapturedStdout([&] { result = save(); });
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed.find("Failed to"), std::string::npos) << printed;
    EXPECT_EQ(FileBytes(path), "the earlier file");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"index"});
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(save(), 0);
    EXPECT_NE(FileBytes(path), "the earlier file");
  }
}

// The 4-bit calibration counts values in a table of its own on every thread of the team (512 kB
// each). Without memory for them, building the searcher throws std::bad_alloc on the calling
// thread and can be called again; a graph load at that level throws and leaves the index as it was.
TEST(AllocationFailure, FourBitCalibrationWithoutMemoryThrowsAndCanBeRepeated) {
  NUMA_ENABLED = false;
  const std::vector<float> rows = Rows();
  ScratchDir dir;
  const std::string graphFile = dir.Path("graph");
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "LoadGraph" : "BuildSearcher");
    Tarvo built(kDim, 32, 64, 60, "L2", "RNNDescent");
    ASSERT_EQ(built.Add(kRows, rows.data(), 10, /*level=*/load ? 0 : 2), 0);
    ASSERT_EQ(built.SaveGraph(graphFile.c_str()), 0);
    Tarvo loaded;
    Tarvo& index = load ? loaded : built;
    const auto make = [&] { return load ? loaded.LoadGraph(graphFile.c_str(), 2) : built.BuildSearcher(); };
    {
      const FailingAllocations failing = FailingAllocations::FromBytes(size_t{512} << 10);
      EXPECT_THROW(make(), std::bad_alloc);
    }
    std::vector<float> distances(1);
    std::vector<long> labels(1, -1);
    EXPECT_EQ(index.Search(1, rows.data(), 1, distances.data(), labels.data(), 1), -1) << "not searchable yet";
    ASSERT_EQ(make(), 0);
    EXPECT_EQ(index.Search(1, rows.data(), 1, distances.data(), labels.data(), 1), 0);
    EXPECT_EQ(labels[0], 0);
  }
}

constexpr int kQueries = 20;
constexpr int kTop = 10;

// The answers to the first kQueries rows.
struct Answers {
  int result = -2;
  std::vector<long> labels = std::vector<long>(kQueries * kTop, -1);
  std::vector<float> distances = std::vector<float>(kQueries * kTop, -1.0f);
  bool operator==(const Answers& other) const {
    return result == other.result && labels == other.labels && distances == other.distances;
  }
};

// Shown by a failed expectation: the result and the nearest rows of the first queries.
void PrintTo(const Answers& answers, std::ostream* out) {
  *out << "result " << answers.result << ", nearest rows";
  for (int q = 0; q < 5; ++q) *out << ' ' << answers.labels[q * kTop];
}

Answers SearchOf(Tarvo& index, const std::vector<float>& rows, int threads) {
  Answers answers;
  answers.result = index.Search(kQueries, rows.data(), kTop, answers.distances.data(), answers.labels.data(), threads);
  return answers;
}

// Answers on a thread of its own, whose working memory nothing has touched before.
Answers FreshSearchOf(Tarvo& index, const std::vector<float>& rows, int threads) {
  Answers answers;
  std::thread([&] { answers = SearchOf(index, rows, threads); }).join();
  return answers;
}

// A search that cannot have a block of its working memory (wherever in the query it is asked
// for) fails, with -1 in a team and with std::bad_alloc on the calling thread alone, and the
// threads that searched answer their next queries as threads that never failed.
TEST(AllocationFailure, ASearchWithoutMemoryFailsAndTheThreadsSearchOnAsBefore) {
  NUMA_ENABLED = false;
  const std::vector<float> rows = Rows();
  Tarvo index(kDim, 32, 64, 60, "L2", "RNNDescent");
  ASSERT_EQ(index.Add(kRows, rows.data(), 10, 0), 0);
  ASSERT_EQ(index.BuildSearcher(), 0);
  for (const int threads : {1, 4}) {
    const Answers expected = FreshSearchOf(index, rows, threads);
    ASSERT_EQ(expected.result, 0);
    bool failed = true;
    for (long nth = 1; failed && nth < 1000; ++nth) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", block " + std::to_string(nth));
      std::thread([&] {
        Answers answers;
        CapturedStdout([&] {
          try {
            const FailingAllocations failing = FailingAllocations::OnlyTheNth(nth);
            answers.result = index.Search(kQueries, rows.data(), kTop, answers.distances.data(),
                                          answers.labels.data(), threads);
            failed = FailingAllocations::NthFailed();
          } catch (const std::bad_alloc&) {
            failed = true;
            if (threads > 1) ADD_FAILURE() << "the search threw std::bad_alloc out of its team";
            answers.result = -1;
          }
        });
        EXPECT_EQ(answers.result, failed ? -1 : 0);
        EXPECT_EQ(SearchOf(index, rows, threads), expected) << "the same threads search again";
      }).join();
    }
    EXPECT_FALSE(failed) << "a search asks for a few dozen blocks";
  }
}

// A load or a save that throws std::bad_alloc or returns -1, wherever its block fails, leaves the
// index, or the file, as it was; one that returns 0 has done all of its work.
TEST(AllocationFailure, LoadsAndSavesWithoutMemoryChangeNothingOrEverything) {
  NUMA_ENABLED = false;
  const std::vector<float> rows = Rows();
  std::vector<float> others = Rows();
  std::reverse(others.begin(), others.end());
  ScratchDir dir;
  const std::string indexFile = dir.Path("index");
  const std::string graphFile = dir.Path("graph");
  Tarvo graphOnly(kDim, 32, 64, 60, "L2", "RNNDescent");
  ASSERT_EQ(graphOnly.Add(kRows, rows.data(), 10, 0), 0);
  ASSERT_EQ(graphOnly.SaveGraph(graphFile.c_str()), 0);
  Tarvo loaded;
  ASSERT_EQ(loaded.LoadGraph(graphFile.c_str(), -1), 0);
  ASSERT_EQ(loaded.Save(indexFile.c_str()), 0);
  const std::string blob = FileBytes(indexFile);
  const Answers expected = FreshSearchOf(loaded, rows, 1);

  enum class Call { kLoad, kDeserialize, kLoadGraph, kSave, kSaveGraph };
  const struct {
    const char* name;
    Call call;
  } cases[] = {{"Load", Call::kLoad},
               {"Deserialize", Call::kDeserialize},
               {"LoadGraph", Call::kLoadGraph},
               {"Save", Call::kSave},
               {"SaveGraph", Call::kSaveGraph}};
  for (const auto& test : cases) {
    // The index that the calls load into or save, made anew only after a load replaced it.
    std::unique_ptr<Tarvo> other;
    Answers before;
    bool failed = true;
    for (long nth = 1; failed && nth < 1000; ++nth) {
      SCOPED_TRACE(std::string(test.name) + ", block " + std::to_string(nth));
      const bool save = test.call == Call::kSave || test.call == Call::kSaveGraph;
      const std::string target = dir.Path("target");
      WriteFileBytes(target, "the earlier file");
      if (!other) {
        other = std::make_unique<Tarvo>(kDim, 32, 64, 60, "L2", "RNNDescent");
        ASSERT_EQ(other->Add(kRows, others.data(), 10, 0), 0);
        if (test.call != Call::kSaveGraph) {
          ASSERT_EQ(other->BuildSearcher(), 0);
          before = FreshSearchOf(*other, rows, 1);
        }
      }
      int result = 0;
      bool threw = false;
      CapturedStdout([&] {
        const FailingAllocations failing = FailingAllocations::OnlyTheNth(nth);
        {
          try {
            const unsigned long length = blob.size();
            switch (test.call) {
              case Call::kLoad: result = other->Load(indexFile.c_str()); break;
              case Call::kDeserialize:
                result = other->Deserialize(reinterpret_cast<const unsigned char*>(blob.data()), length);
                break;
              case Call::kLoadGraph: result = other->LoadGraph(graphFile.c_str(), -1); break;
              case Call::kSave: result = other->Save(target.c_str()); break;
              case Call::kSaveGraph: result = other->SaveGraph(target.c_str()); break;
            }
          } catch (const std::bad_alloc&) {
            threw = true;
          }
        }
        failed = FailingAllocations::NthFailed();
      });
      if (save) {
        EXPECT_EQ(dir.Names(), (std::set<std::string>{"graph", "index", "target"}));
        if (threw || result != 0) {
          EXPECT_EQ(FileBytes(target), "the earlier file") << "a save that failed replaced the file";
        } else {
          EXPECT_NE(FileBytes(target), "the earlier file");
        }
      } else if (threw || result != 0) {
        EXPECT_EQ(FreshSearchOf(*other, rows, 1), before) << "a load that failed replaced the index";
      } else {
        EXPECT_EQ(FreshSearchOf(*other, rows, 1), expected);
        other.reset();
      }
    }
    EXPECT_FALSE(failed);
  }
}

}  // namespace
}  // namespace vexa
